#include <QDate>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <functional>
#include <map>

#include "bench_chamber.h"
#include "finished_cli.h"
#include "pseudo_terminal.h"

// calibrate --bench against gasbench-sim when things go wrong: a module that
// falls silent and one that ignores writes in the span step, the program
// killed in the middle of a batch, and stopped at moments drawn at random.
// Each ends with every module read back from the simulator: its values
// found, unless its own run passed.

namespace {

using nlohmann::json;

constexpr int kRunMs = 240'000;
constexpr const char* kWrittenBack = "恢复原始值 writing back the values found";

// Reads the program's standard error a whole line at a time as it comes,
// each given to `onLine`, until the program ends or `onLine` says to stop
// reading (false). False when it neither ended nor stopped within kRunMs.
bool follow(QProcess& cli, QByteArray& err, const std::function<bool(const QByteArray&)>& onLine) {
    QElapsedTimer running;
    running.start();
    qsizetype told = 0;
    for (;;) {
        err += cli.readAllStandardError();
        for (qsizetype end = err.indexOf('\n', told); end >= 0; end = err.indexOf('\n', told)) {
            const QByteArray line = err.mid(told, end - told);
            told = end + 1;
            if (!onLine(line)) {
                return true;
            }
        }
        if (cli.state() == QProcess::NotRunning) {
            return true;
        }
        if (running.elapsed() > kRunMs) {
            return false;
        }
        cli.waitForReadyRead(200);
    }
}

// Answers the gas prompts as a person at the valve would: the span gas at
// the first, zero gas at the next. `atSpan` runs before the span gas comes.
struct Valve {
    Chamber& chamber;
    std::function<bool()> atSpan = [] { return true; };
    int waits = 0;
    bool failed = false;

    void take(const QByteArray& line) {
        if (!line.contains(kWaiting)) {
            return;
        }
        const bool span = waits++ % 2 == 0;
        failed = failed || (span && !atSpan()) || !chamber.setGas(span ? 50 : 0);
    }
};

Finished runCli(const Chamber& chamber, const QStringList& arguments) {
    QProcess cli;
    chamber.startCli(cli, arguments);
    return finish(cli, 120'000);
}

json parsed(const QByteArray& out) {
    return json::parse(out.toStdString(), nullptr, false);
}

// Each module of calibrate's JSON by its station.
std::map<int, json> byStation(const json& result) {
    std::map<int, json> modules;
    for (const json& module : result["modules"]) {
        modules[module["station"].get<int>()] = module;
    }
    return modules;
}

QString portOf(const json& module) {
    return QString::fromStdString(module["port"].get<std::string>());
}

}  // namespace

class CliBenchReliabilitySimTest : public QObject {
    Q_OBJECT

private slots:
    // As the span gas comes, the module at COM1 2 starts ignoring writes and
    // the one at COM2 3 falls silent. The silent one fails, and is answered
    // again once it is being put back: it gets its values found back in the
    // run. The other's span write does not take, nor does putting its values
    // back: the run says so, and restore puts them back once it takes writes
    // again. The other two pass.
    void aSilentModuleAndOneIgnoringWritesFailAlone() {
        Chamber chamber;
        QVERIFY(chamber.start());
        Valve valve{chamber};
        valve.atSpan = [&chamber] {
            return chamber.command("ignore-writes COM1 2 on") &&
                   chamber.command("silent COM2 3 on");
        };
        bool answering = false;
        QProcess cli;
        chamber.startCalibration(cli);
        QByteArray err;
        QVERIFY(follow(cli, err, [&](const QByteArray& line) {
            valve.take(line);
            if (line.startsWith(QByteArray("COM2 3: ") + kWrittenBack) && !answering) {
                answering = chamber.command("silent COM2 3 off");
            }
            return true;
        }));
        const Finished ended = finish(cli, kRunMs);
        QVERIFY(!valve.failed);
        QVERIFY(answering);
        QVERIFY2(ended.exitCode == 1, (err + ended.err).right(3000).constData());
        QCOMPARE(valve.waits, 2);

        std::map<int, json> modules = byStation(parsed(ended.out));
        QCOMPARE(modules.size(), std::size_t(4));
        for (const int passing : {1, 4}) {
            const json& module = modules[passing];
            QVERIFY2(module["verdict"] == "passed", module.dump().c_str());
            QVERIFY(parametersOf(module["as_left"]) != kCoPreset);
            QCOMPARE(chamber.parametersAt(portOf(module), passing),
                     parametersOf(module["as_left"]));
        }
        const json& silent = modules[3];
        QCOMPARE(silent["verdict"].get<std::string>(), std::string("failed"));
        QVERIFY2(silent["reason"].get<std::string>().find("holds the values found again") !=
                     std::string::npos,
                 silent.dump().c_str());
        QCOMPARE(parametersOf(silent["as_left"]), kCoPreset);
        QCOMPARE(chamber.parametersAt("COM2", 3), kCoPreset);

        const json& ignoring = modules[2];
        QCOMPARE(ignoring["verdict"].get<std::string>(), std::string("failed"));
        QVERIFY2(ignoring["reason"].get<std::string>().find(
                     "putting back the values found failed") != std::string::npos,
                 ignoring.dump().c_str());
        // It holds what its zero step wrote, as the run says.
        const ParameterValues zeroWritten = chamber.parametersAt("COM1", 2);
        QVERIFY(zeroWritten != kCoPreset);
        QCOMPARE(parametersOf(ignoring["as_left"]), zeroWritten);

        QVERIFY(chamber.command("ignore-writes COM1 2 off"));
        const Finished restored =
            runCli(chamber, {"restore", QString::number(ignoring["run"].get<int>())});
        QVERIFY2(restored.exitCode == 0, restored.err.constData());
        QCOMPARE(chamber.parametersAt("COM1", 2), kCoPreset);
    }

    // The module at COM2 3 falls silent as the span gas comes and answers
    // again only once the run has ended: the run asks it for its values
    // found back up to the step's time limit, then says what it holds is not
    // known, and restore puts them back later. The other three pass.
    void aModuleSilentToTheEndIsRestoredLater() {
        Chamber chamber;
        QVERIFY(chamber.start());
        Valve valve{chamber};
        valve.atSpan = [&chamber] { return chamber.command("silent COM2 3 on"); };
        QProcess cli;
        chamber.startCalibration(cli, {"--wait", "40"});
        QByteArray err;
        QVERIFY(follow(cli, err, [&valve](const QByteArray& line) {
            valve.take(line);
            return true;
        }));
        const Finished ended = finish(cli, kRunMs);
        QVERIFY(!valve.failed);
        QVERIFY2(ended.exitCode == 1, (err + ended.err).right(3000).constData());

        std::map<int, json> modules = byStation(parsed(ended.out));
        QCOMPARE(modules.size(), std::size_t(4));
        for (const int passing : {1, 2, 4}) {
            QVERIFY2(modules[passing]["verdict"] == "passed", modules[passing].dump().c_str());
        }
        const json& silent = modules[3];
        QCOMPARE(silent["verdict"].get<std::string>(), std::string("failed"));
        QVERIFY2(silent["reason"].get<std::string>().find("putting back the values found failed") !=
                     std::string::npos,
                 silent.dump().c_str());
        QVERIFY2(silent["as_left"].is_null(), silent.dump().c_str());

        QVERIFY(chamber.command("silent COM2 3 off"));
        // It holds what its zero step wrote.
        QVERIFY(chamber.parametersAt("COM2", 3) != kCoPreset);
        const Finished restored =
            runCli(chamber, {"restore", QString::number(silent["run"].get<int>())});
        QVERIFY2(restored.exitCode == 0, restored.err.constData());
        QCOMPARE(chamber.parametersAt("COM2", 3), kCoPreset);
    }

    // Killed once two modules have their zero written: at the next start
    // every run of the batch is interrupted, and restore --batch puts every
    // module back as found. Run again, it finds each module as found already
    // and writes nothing.
    void aKilledBatchIsRestoredWhole() {
        Chamber chamber;
        QVERIFY(chamber.start());
        QProcess cli;
        chamber.startCalibration(cli);
        QByteArray err;
        int written = 0;
        QVERIFY(follow(cli, err, [&written](const QByteArray& line) {
            written += line.contains("写入 written and read back") ? 1 : 0;
            return written < 2;
        }));
        QVERIFY2(written == 2, err.constData());
        ::kill(pid_t(cli.processId()), SIGKILL);
        QVERIFY(cli.waitForFinished(60'000));
        QCOMPARE(cli.exitStatus(), QProcess::CrashExit);

        const Finished listed = runCli(chamber, {"history", "--json"});
        QCOMPARE(listed.exitCode, 0);
        QVERIFY2(listed.err.contains("marked 4 run(s) interrupted"), listed.err.constData());
        const json all = parsed(listed.out)["runs"];
        QCOMPARE(all.size(), std::size_t(4));
        const std::string batch = all[0]["batch"].get<std::string>();
        QVERIFY(!batch.empty());

        const Finished ofBatch =
            runCli(chamber, {"history", "--batch", QString::fromStdString(batch), "--json"});
        QCOMPARE(ofBatch.exitCode, 0);
        const json runs = parsed(ofBatch.out)["runs"];
        QCOMPARE(runs.size(), std::size_t(4));
        for (const json& run : runs) {
            QCOMPARE(run["verdict"].get<std::string>(), std::string("interrupted"));
        }
        int differing = 0;
        for (const int station : {1, 2, 3, 4}) {
            differing += chamber.parametersAt(station <= 2 ? "COM1" : "COM2", station) != kCoPreset;
        }
        QVERIFY(differing >= 2);

        const QStringList restore{"restore", "--batch", QString::fromStdString(batch), "--json"};
        for (const bool again : {false, true}) {
            const Finished restored = runCli(chamber, restore);
            QVERIFY2(restored.exitCode == 0, restored.err.constData());
            const json rows = parsed(restored.out)["runs"];
            QCOMPARE(rows.size(), std::size_t(4));
            int writes = 0;
            for (const json& row : rows) {
                QVERIFY2(row["restored"] == true, row.dump().c_str());
                for (const auto& [name, parameter] : row["parameters"].items()) {
                    writes += parameter["written"].get<bool>();
                }
                const QString port = QString::fromStdString(row["port"].get<std::string>());
                QCOMPARE(chamber.parametersAt(port, row["station"].get<int>()), kCoPreset);
            }
            QVERIFY2(again ? writes == 0 : writes > 0, qPrintable(QString::number(writes)));
        }
    }

    // Without --yes each module's values are asked for, one module at a
    // time: the first two are let write, and SIGTERM comes while the third
    // is asked (the fourth waiting its turn). Every module, the one that was
    // writing as the signal came among them, holds its values found again.
    void aStopSignalWhileAskedPutsBackEveryModule() {
        Chamber chamber;
        QVERIFY(chamber.start());
        // Answers come from a terminal, as a person's would.
        PseudoTerminal terminal;
        QVERIFY(terminal.valid());
        QProcess cli;
        cli.setStandardInputFile(QString::fromStdString(terminal.path()));
        chamber.startCli(cli, {"calibrate", "zero-span", "--bench", chamber.benchFile, "--gas",
                               "50", "--cylinder", "CY-0042", "--expiry",
                               QDate::currentDate().addDays(30).toString(Qt::ISODate), "--json",
                               "--window", "12", "--slope", "0.5"});
        constexpr const char* kAsked = "write these values? [y/N]";
        QByteArray err;
        int asked = 0;
        QElapsedTimer running;
        running.start();
        while (cli.state() != QProcess::NotRunning && asked < 3 && running.elapsed() < kRunMs) {
            cli.waitForReadyRead(200);
            err += cli.readAllStandardError();
            while (err.count(kAsked) > asked && ++asked < 3) {
                QVERIFY(terminal.send("y\n"));
            }
        }
        QVERIFY2(asked == 3, err.constData());
        ::kill(pid_t(cli.processId()), SIGTERM);
        const Finished ended = finish(cli, kRunMs);
        QVERIFY2(ended.exitCode == 1, (err + ended.err).constData());

        const json result = parsed(ended.out);
        QCOMPARE(result["modules"].size(), std::size_t(4));
        for (const json& module : result["modules"]) {
            QCOMPARE(module["verdict"].get<std::string>(), std::string("failed"));
            QCOMPARE(parametersOf(module["as_left"]), kCoPreset);
            QCOMPARE(chamber.parametersAt(portOf(module), module["station"].get<int>()), kCoPreset);
        }
    }

    // SIGTERM after a number of the modules' lines drawn at random: every
    // module whose run did not pass holds its values found, and every one
    // that passed holds what its run left.
    void stopSignalsAtRandomMoments() {
        const quint32 seed = qEnvironmentVariableIsSet("GASBENCH_TEST_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("GASBENCH_TEST_SEED"))
                                 : QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        for (int round = 0; round < 3; ++round) {
            // A whole run tells some forty lines of its modules' events.
            const int moment = random.bounded(1, 45);
            const std::string context = "seed " + std::to_string(seed) +
                                        " (GASBENCH_TEST_SEED), round " + std::to_string(round) +
                                        ", SIGTERM after line " + std::to_string(moment);
            qInfo("%s", context.c_str());
            Chamber chamber;
            QVERIFY(chamber.start());
            Valve valve{chamber};
            QProcess cli;
            chamber.startCalibration(cli);
            QByteArray err;
            int lines = 0;
            QVERIFY2(follow(cli, err,
                            [&](const QByteArray& line) {
                                valve.take(line);
                                if (line.startsWith("COM") && ++lines == moment) {
                                    ::kill(pid_t(cli.processId()), SIGTERM);
                                }
                                return true;
                            }),
                     context.c_str());
            const Finished ended = finish(cli, kRunMs);
            qInfo("the modules told %d lines", lines);
            QVERIFY2(!valve.failed, context.c_str());
            QVERIFY2(ended.exitCode == 0 || ended.exitCode == 1,
                     (context + "\n" + (err + ended.err).toStdString()).c_str());
            const json result = parsed(ended.out);
            QVERIFY2(result["modules"].size() == 4,
                     (context + "\n" + ended.out.toStdString()).c_str());
            for (const json& module : result["modules"]) {
                const ParameterValues held =
                    chamber.parametersAt(portOf(module), module["station"].get<int>());
                const ParameterValues expected =
                    module["verdict"] == "passed" ? parametersOf(module["as_left"]) : kCoPreset;
                QVERIFY2(held == expected, (context + "\n" + module.dump()).c_str());
                if (module["verdict"] != "passed") {
                    QCOMPARE(parametersOf(module["as_left"]), kCoPreset);
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(CliBenchReliabilitySimTest)
#include "cli_bench_reliability_sim_test.moc"
