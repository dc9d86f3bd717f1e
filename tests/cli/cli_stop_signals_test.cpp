#include <QDate>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <nlohmann/json.hpp>

#include <signal.h>

#include "client/parameters.h"
#include "finished_cli.h"
#include "sim_process.h"

// gasbench-cli calibrate zero-span against gasbench-sim, stopped by a signal
// right after it wrote the new zero, while it waits for the span gas (which
// never comes, so the run cannot end before the signal): whichever signal
// asks it to stop (Ctrl+C, SIGTERM from `timeout` or systemd, SIGHUP from a
// terminal gone), the values found go back on the module, the run is kept as
// cancelled, and the exit status says it failed. Killed with SIGKILL, which
// no program can answer, it leaves the new zero behind, and restore puts the
// values found back.

namespace {

using nlohmann::json;

constexpr ParameterValues kCoPreset = {10000, 5813, 12000, 0, 10000, 1000, 2, 0};
constexpr int kRunMs = 300'000;
constexpr const char* kWritten = "写入 written";
constexpr const char* kWaiting = "waiting for the gas";

// The module in zero gas, its sensor's zero 30 mV high: a zero inside the
// zero band, so the run writes one.
struct Bench {
    SimProcess sim;
    QTemporaryDir data;  // XDG_DATA_HOME: the history

    bool start() {
        return sim.start({"--port", "1", "--gas", "0@0", "--tau", "0.1", "--sensor-zero", "30"});
    }

    // On the module's line, or on the line of `config`'s port folder.
    void startCli(QProcess& cli, const QStringList& arguments, const QString& config = {}) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", config.isEmpty() ? sim.config.path() : config);
        environment.insert("XDG_DATA_HOME", data.path());
        cli.setProcessEnvironment(environment);
        cli.start(GASBENCH_CLI, arguments);
    }

    static Finished finish(QProcess& cli) { return ::finish(cli, kRunMs); }

    Finished run(const QStringList& arguments, const QString& config = {}) const {
        QProcess cli;
        startCli(cli, arguments, config);
        return finish(cli);
    }

    // Starts calibrate zero-span and reads its messages into `err` until it
    // has written the new zero and waits for the span gas; false when it
    // ends or takes too long first.
    bool calibrateUntilAfterTheWrite(QProcess& cli, QByteArray& err) const;

    ParameterValues moduleParameters() const;
};

ParameterValues parametersOf(const json& object) {
    ParameterValues values{};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        values[i] = object.at(std::string(kParameters[i].name)).get<std::uint16_t>();
    }
    return values;
}

bool Bench::calibrateUntilAfterTheWrite(QProcess& cli, QByteArray& err) const {
    // A quick sensor: the zero settles within seconds.
    startCli(cli, {"calibrate", "zero-span", "--gas", "50", "--cylinder", "CY-0042", "--expiry",
                   QDate::currentDate().addDays(30).toString(Qt::ISODate), "--yes", "--json",
                   "--serial", "SN-3", "--window", "2", "--slope", "5"});
    if (!cli.waitForStarted()) {
        return false;
    }
    cli.setReadChannel(QProcess::StandardError);
    QElapsedTimer running;
    running.start();
    const auto waitsAfterTheWrite = [&err] {
        const qsizetype written = err.indexOf(kWritten);
        return written >= 0 && err.indexOf(kWaiting, written) >= 0;
    };
    while (!waitsAfterTheWrite()) {
        if (cli.state() != QProcess::Running || running.elapsed() >= kRunMs) {
            return false;
        }
        cli.waitForReadyRead(1000);
        err += cli.readAllStandardError();
    }
    return true;
}

ParameterValues Bench::moduleParameters() const {
    const Finished read = run({"read", "--json"});
    if (read.exitCode != 0) {
        qWarning() << "read failed:" << read.err;
        return {};
    }
    return parametersOf(json::parse(read.out.toStdString())["parameters"]);
}

}  // namespace

class CliStopSignalsTest : public QObject {
    Q_OBJECT

private slots:
    void aStopAfterTheWritePutsTheValuesFoundBack_data();
    void aStopAfterTheWritePutsTheValuesFoundBack();
    void aKilledRunIsRestored();
};

void CliStopSignalsTest::aStopAfterTheWritePutsTheValuesFoundBack_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void CliStopSignalsTest::aStopAfterTheWritePutsTheValuesFoundBack() {
    QFETCH(int, signalNumber);
    Bench bench;
    QVERIFY(bench.start());
    QCOMPARE(bench.moduleParameters(), kCoPreset);

    QProcess cli;
    QByteArray err;
    QVERIFY2(bench.calibrateUntilAfterTheWrite(cli, err), err.constData());
    QCOMPARE(::kill(static_cast<pid_t>(cli.processId()), signalNumber), 0);

    Finished stopped = Bench::finish(cli);
    stopped.err = err + stopped.err;
    QVERIFY2(stopped.normalExit, stopped.err.constData());
    QVERIFY2(stopped.exitCode == 1, stopped.err.constData());
    QVERIFY2(stopped.err.contains("恢复原始值 written back and read back"),
             stopped.err.constData());
    const json result = json::parse(stopped.out.toStdString());
    QCOMPARE(result["verdict"].get<std::string>(), std::string("cancelled"));
    QCOMPARE(parametersOf(result["as-found"]), kCoPreset);
    QVERIFY(parametersOf(result["proposed"]) != kCoPreset);
    QCOMPARE(parametersOf(result["as-left"]), kCoPreset);

    // On the module, read by another run of the program.
    QCOMPARE(bench.moduleParameters(), kCoPreset);

    const Finished history = bench.run({"history", "--json"});
    QVERIFY2(history.exitCode == 0, history.err.constData());
    const json runs = json::parse(history.out.toStdString())["runs"];
    QCOMPARE(int(runs.size()), 1);
    QCOMPARE(runs[0]["serial"].get<std::string>(), std::string("SN-3"));
    QCOMPARE(runs[0]["verdict"].get<std::string>(), std::string("cancelled"));
    // Closed by the program itself: nothing left open for the next one to find.
    QVERIFY2(!history.err.contains("interrupted"), history.err.constData());
}

// Killed where no handler runs (SIGKILL, or the power gone): the new zero
// stays on the module and the run open, until the next program finds it
// interrupted and restore puts the values found back.
void CliStopSignalsTest::aKilledRunIsRestored() {
    Bench bench;
    QVERIFY(bench.start());
    QProcess cli;
    QByteArray err;
    QVERIFY2(bench.calibrateUntilAfterTheWrite(cli, err), err.constData());
    QCOMPARE(::kill(static_cast<pid_t>(cli.processId()), SIGKILL), 0);
    QVERIFY(cli.waitForFinished(kRunMs));
    const ParameterValues written = bench.moduleParameters();
    QVERIFY(written != kCoPreset);

    const Finished restored = bench.run({"restore", "1", "--json"});
    QVERIFY2(restored.exitCode == 0, restored.err.constData());
    QVERIFY2(restored.err.contains("marked 1 run(s) interrupted"), restored.err.constData());
    const json result = json::parse(restored.out.toStdString())["runs"].at(0);
    QCOMPARE(result["run"].get<int>(), 1);
    QCOMPARE(result["serial"].get<std::string>(), std::string("SN-3"));
    QCOMPARE(result["restored"].get<bool>(), true);
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        const json& parameter = result["parameters"][std::string(kParameters[i].name)];
        QCOMPARE(parameter["found"].get<std::uint16_t>(), written[i]);
        QCOMPARE(parameter["held"].get<std::uint16_t>(), kCoPreset[i]);
    }
    // On the module, read by another run of the program.
    QCOMPARE(bench.moduleParameters(), kCoPreset);

    // The port now leads to a line where nothing answers at the run's
    // station: not restored, and said why.
    SimProcess elsewhere;
    QVERIFY(elsewhere.start({"--port", "1", "--address", "2"}));
    const Finished silent = bench.run({"restore", "1", "--retries", "0"}, elsewhere.config.path());
    QVERIFY2(silent.exitCode == 1, silent.err.constData());
    QVERIFY2(silent.err.contains("run 1: reading the parameters: no reply"),
             silent.err.constData());
    QVERIFY2(!silent.out.contains("restored"), silent.out.constData());
}

QTEST_GUILESS_MAIN(CliStopSignalsTest)
#include "cli_stop_signals_test.moc"
