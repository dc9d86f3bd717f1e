#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <nlohmann/json.hpp>

#include <signal.h>

#include "bench/bench_file.h"
#include "client/parameter_file.h"
#include "client/parameters.h"
#include "sim_process.h"
#include "sim_trace.h"
#include "words/failure_words.h"

// gasbench-cli as a script runs it, against gasbench-sim on a pseudo-terminal
// linked as COM1 in a configuration folder of the test's own.

namespace {

using nlohmann::json;

constexpr ParameterValues kCoPreset = {10000, 5813, 12000, 0, 10000, 1000, 2, 0};

struct Finished {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    json outJson() const { return json::parse(out.toStdString()); }
    QString errors() const { return QString::fromUtf8(err); }
};

void startCli(QProcess& cli, const SimProcess& sim, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", sim.config.path());
    cli.setProcessEnvironment(environment);
    cli.start(GASBENCH_CLI, arguments);
}

// Waits for the program to end: a search at 2400 baud takes a minute.
Finished finish(QProcess& cli) {
    Finished finished;
    if (!cli.waitForFinished(240'000) || cli.exitStatus() != QProcess::NormalExit) {
        qWarning() << "gasbench-cli did not end:" << cli.errorString();
        return finished;
    }
    finished.exitCode = cli.exitCode();
    finished.out = cli.readAllStandardOutput();
    finished.err = cli.readAllStandardError();
    return finished;
}

Finished runCli(const SimProcess& sim, const QStringList& arguments) {
    QProcess cli;
    startCli(cli, sim, arguments);
    return finish(cli);
}

ParameterValues parametersOf(const json& object) {
    ParameterValues values{};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        values[i] = object.at(std::string(kParameters[i].name)).get<std::uint16_t>();
    }
    return values;
}

QSet<QString> keysOf(const json& object) {
    QSet<QString> keys;
    for (const auto& [key, value] : object.items()) {
        keys.insert(QString::fromStdString(key));
    }
    return keys;
}

// The last reply the module traced: its bytes.
std::vector<std::uint8_t> lastTracedReply(const QString& trace) {
    QFile file(trace);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    std::vector<std::uint8_t> bytes;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const QList<QByteArray> fields = line->split(' ');
        if (fields.size() > 3) {
            for (const QByteArray& hex : fields.mid(3)) {
                bytes.push_back(std::uint8_t(hex.toUInt(nullptr, 16)));
            }
            break;
        }
    }
    return bytes;
}

}  // namespace

class CliSimTest : public QObject {
    Q_OBJECT

private slots:
    // Every value held against the reply the module traced.
    void readJson() {
        SimProcess sim;
        QTemporaryDir dir;
        const QString trace = dir.filePath("trace");
        QVERIFY(sim.start({"--port", "1", "--address", "7", "--trace", trace}));
        const Finished read = runCli(sim, {"read", "--station", "7", "--json"});
        QCOMPARE(read.exitCode, 0);
        const json object = read.outJson();
        QCOMPARE(keysOf(object),
                 (QSet<QString>{"station", "concentration", "unit", "voltage", "parameters"}));
        QCOMPARE(object["station"].get<int>(), 7);
        QCOMPARE(object["unit"].get<std::string>(), std::string("ppm"));
        QCOMPARE(keysOf(object["parameters"]).size(), 8);
        QCOMPARE(parametersOf(object["parameters"]), kCoPreset);

        const std::vector<std::uint8_t> reply = lastTracedReply(trace);
        QCOMPARE(int(reply.size()), 25);
        QCOMPARE(object["concentration"].get<double>(), (reply[3] << 8 | reply[4]) / 100.0);
        QCOMPARE(object["voltage"].get<int>(), reply[5] << 8 | reply[6]);
    }

    void scanFindsTheModule_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<bool>("answers250");
        for (const int baud : {2400, 4800, 9600, 19200}) {
            QTest::addRow("%d, answering 250", baud) << baud << true;
        }
        // The sweep of every station: at the first rate searched, and at the last.
        QTest::newRow("9600, quiet to 250") << 9600 << false;
        QTest::newRow("2400, quiet to 250") << 2400 << false;
    }
    void scanFindsTheModule() {
        QFETCH(int, baud);
        QFETCH(bool, answers250);
        SimProcess sim;
        QStringList options = {"--port", "1", "--address", "5", "--baud", QString::number(baud)};
        if (!answers250) {
            options << "--no-station-250";
        }
        QVERIFY(sim.start(options));
        const Finished scan = runCli(sim, {"scan", "--json"});
        QCOMPARE(scan.exitCode, 0);
        QCOMPARE(
            QString::fromStdString(scan.outJson().dump()),
            QString::fromStdString(json{{"found", {{{"baud", baud}, {"station", 5}}}}}.dump()));
    }

    void scanFindsNothingAtAnotherRate() {
        SimProcess sim;
        QVERIFY(sim.start({"--port", "1", "--baud", "4800"}));
        const Finished scan = runCli(sim, {"scan", "--baud", "19200", "--json"});
        QCOMPARE(scan.exitCode, 1);
        QCOMPARE(QString::fromStdString(scan.outJson().dump()), QString(R"({"found":[]})"));
    }

    void scanAllFindsTheModule() {
        SimProcess sim;
        QVERIFY(sim.start({"--port", "1", "--address", "247", "--baud", "19200"}));
        const Finished scan = runCli(sim, {"scan", "--all", "--baud", "19200", "--json"});
        QCOMPARE(scan.exitCode, 0);
        QCOMPARE(
            QString::fromStdString(scan.outJson().dump()),
            QString::fromStdString(
                json{{"modules", {{{"port", "COM1"}, {"baud", 19200}, {"station", 247}}}}}.dump()));
    }

    // A line named by its device, then one named COMn: opening the device
    // gives the program a port folder of its own, and COM1 must still be the
    // user's.
    void benchScanOfTwoLines() {
        SimProcess first;
        QVERIFY(first.start({"--port", "1", "--address", "11", "--baud", "19200"}));
        SimProcess second;
        QVERIFY(second.start({"--port", "1", "--address", "12", "--baud", "19200"}));
        QTemporaryDir dir;
        const QString path = dir.filePath("bench.json");
        const Finished scan = runCli(first, {"bench", "scan", "--port", second.device, "--port",
                                             "COM1", "--baud", "19200", "--output", path});
        QCOMPARE(scan.exitCode, 0);
        const Result<Bench> bench = loadBench(path.toStdString());
        QVERIFY2(bench.ok(), bench.ok() ? "" : inEnglish(bench.failure()).c_str());
        Bench expected;
        expected.lines = {{second.device.toStdString(), 19200, {}}, {"COM1", 19200, {}}};
        expected.modules = {{second.device.toStdString(), 12, {}, {}, {}},
                            {"COM1", 11, {}, {}, {}}};
        QVERIFY2(*bench == expected, benchText(*bench).c_str());
    }

    void saveThenLoadRestores() {
        SimProcess sim;
        QTemporaryDir dir;
        const QString file = dir.filePath("module.json");
        QVERIFY(sim.start({"--port", "1"}));
        QCOMPARE(runCli(sim, {"save", file}).exitCode, 0);

        const Finished changed =
            runCli(sim, {"write", "range-low=100", "voltage-high=12345", "decimals=1"});
        QCOMPARE(changed.exitCode, 0);

        const Finished differs = runCli(sim, {"diff", file, "--json"});
        QCOMPARE(differs.exitCode, 1);
        QCOMPARE(keysOf(differs.outJson()["differences"]),
                 (QSet<QString>{"range-low", "voltage-high", "decimals"}));
        const Finished differsTable = runCli(sim, {"diff", file});
        QCOMPARE(differsTable.exitCode, 1);
        const QString table = QString::fromUtf8(differsTable.out);
        QCOMPARE(table.count('\n'), 4);  // the heading and the three
        QVERIFY2(table.contains("voltage-high"), qPrintable(table));

        const Finished loaded = runCli(sim, {"load", file});
        QCOMPARE(loaded.exitCode, 0);
        const Finished read = runCli(sim, {"read", "--json"});
        QCOMPARE(read.exitCode, 0);
        QCOMPARE(parametersOf(read.outJson()["parameters"]), kCoPreset);
        const Finished same = runCli(sim, {"diff", file, "--json"});
        QCOMPARE(same.exitCode, 0);
        QVERIFY(same.outJson()["differences"].empty());
    }

    void loadNotTakenLeavesWhatWasFound_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("writes echoed, values kept") << "--ignore-writes";
        QTest::newRow("writes refused") << "--refuse-writes";
    }
    void loadNotTakenLeavesWhatWasFound() {
        QFETCH(QString, fault);
        SimProcess sim;
        QTemporaryDir dir;
        QVERIFY(sim.start({"--port", "1", fault, "1"}));
        ParameterSet set;
        set.values = {9000, 5000, 13000, 10, 9000, 1100, 1, 0};
        const QString file = dir.filePath("other.json");
        QVERIFY(saveParameterSet(file.toStdString(), set));

        const Finished loaded = runCli(sim, {"load", file, "--json"});
        QCOMPARE(loaded.exitCode, 1);
        QCOMPARE(loaded.outJson()["done"].get<bool>(), false);
        // What the module held at the end, as the report tells it, is what it held before.
        const json report = loaded.outJson()["parameters"];
        for (std::size_t i = 0; i < kParameterCount; ++i) {
            const json& row = report.at(std::string(kParameters[i].name));
            QCOMPARE(row["found"].get<int>(), int(kCoPreset[i]));
            QCOMPARE(row["held"].get<int>(), int(kCoPreset[i]));
        }
        const Finished read = runCli(sim, {"read", "--json"});
        QCOMPARE(parametersOf(read.outJson()["parameters"]), kCoPreset);
    }

    // The module answers slowly, so that Ctrl+C comes while the second of
    // three writes waits for its echo.
    void ctrlCDuringWritesRollsBack() {
        SimProcess sim;
        QTemporaryDir dir;
        const QString trace = dir.filePath("trace");
        QVERIFY(sim.start({"--port", "1", "--late", "1", "--late-ms", "1500", "--trace", trace}));
        QProcess cli;
        startCli(cli, sim,
                 {"write", "range-low=100", "range-high=900", "decimals=1", "--timeout", "3000"});
        QTRY_VERIFY_WITH_TIMEOUT(tracedReplies(trace, 6) >= 1, 60'000);
        ::kill(pid_t(cli.processId()), SIGINT);
        const Finished stopped = finish(cli);
        QCOMPARE(stopped.exitCode, 1);
        QVERIFY2(stopped.errors().contains("cancelled"), stopped.err.constData());
        QVERIFY2(stopped.errors().contains("written back"), stopped.err.constData());
        const Finished read = runCli(sim, {"read", "--json", "--timeout", "3000"});
        QCOMPARE(read.exitCode, 0);
        QCOMPARE(parametersOf(read.outJson()["parameters"]), kCoPreset);
    }

    void ctrlCEndsPolling() {
        SimProcess sim;
        QVERIFY(sim.start({"--port", "1"}));
        QProcess cli;
        startCli(cli, sim, {"poll", "--interval", "100", "--json"});
        QTRY_VERIFY_WITH_TIMEOUT(cli.bytesAvailable() > 0 && cli.canReadLine(), 60'000);
        ::kill(pid_t(cli.processId()), SIGINT);
        const Finished stopped = finish(cli);
        QCOMPARE(stopped.exitCode, 0);
    }

    void portByDevicePath() {
        SimProcess sim;
        QVERIFY(sim.start({"--port", "1"}));
        const Finished read = runCli(sim, {"read", "--port", sim.device, "--json"});
        QCOMPARE(read.exitCode, 0);
        QCOMPARE(parametersOf(read.outJson()["parameters"]), kCoPreset);
    }

    void portThatCannotBeOpened_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("reason");
        QTest::newRow("COMn with nothing behind it") << "COM9"
                                                     << "/dev/ttyS8: ";
        QTest::newRow("a device that is not there") << "/dev/gasbench-none"
                                                    << "no such device";
        QTest::newRow("not a serial line") << "/dev/null"
                                           << "/dev/null: ";
    }
    void portThatCannotBeOpened() {
        QFETCH(QString, port);
        QFETCH(QString, reason);
        SimProcess sim;
        QVERIFY(sim.start({"--port", "1"}));
        const Finished read = runCli(sim, {"read", "--port", port});
        QCOMPARE(read.exitCode, 3);
        QVERIFY2(read.errors().contains(reason), read.err.constData());
        QVERIFY(read.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(CliSimTest)
#include "cli_sim_test.moc"
