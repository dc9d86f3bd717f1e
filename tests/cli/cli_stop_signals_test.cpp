#include <QDate>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <nlohmann/json.hpp>

#include <signal.h>

#include "client/parameters.h"
#include "sim_process.h"

// gasbench-cli calibrate zero-span against gasbench-sim, stopped by a signal
// right after it wrote the new zero, while it waits for the span gas (which
// never comes, so the run cannot end before the signal): whichever signal
// asks it to stop (Ctrl+C, SIGTERM from `timeout` or systemd, SIGHUP from a
// terminal gone), the values found go back on the module, the run is kept as
// cancelled, and the exit status says it failed.

namespace {

using nlohmann::json;

constexpr ParameterValues kCoPreset = {10000, 5813, 12000, 0, 10000, 1000, 2, 0};
constexpr int kRunMs = 300'000;
constexpr const char* kWritten = "写入 written";
constexpr const char* kWaiting = "waiting for the gas";

struct Finished {
    bool normalExit = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The module in zero gas, its sensor's zero 30 mV high: a zero inside the
// zero band, so the run writes one.
struct Bench {
    SimProcess sim;
    QTemporaryDir data;  // XDG_DATA_HOME: the history

    bool start() {
        return sim.start({"--port", "1", "--gas", "0@0", "--tau", "0.1", "--sensor-zero", "30"});
    }

    void startCli(QProcess& cli, const QStringList& arguments) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", sim.config.path());
        environment.insert("XDG_DATA_HOME", data.path());
        cli.setProcessEnvironment(environment);
        cli.start(GASBENCH_CLI, arguments);
    }

    static Finished finish(QProcess& cli) {
        Finished finished;
        if (!cli.waitForFinished(kRunMs) && cli.state() != QProcess::NotRunning) {
            qWarning() << "gasbench-cli did not end:" << cli.errorString();
            return finished;
        }
        finished.normalExit = cli.exitStatus() == QProcess::NormalExit;
        finished.exitCode = cli.exitCode();
        finished.out = cli.readAllStandardOutput();
        finished.err = cli.readAllStandardError();
        return finished;
    }

    Finished run(const QStringList& arguments) const {
        QProcess cli;
        startCli(cli, arguments);
        return finish(cli);
    }

    ParameterValues moduleParameters() const;
};

ParameterValues parametersOf(const json& object) {
    ParameterValues values{};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        values[i] = object.at(std::string(kParameters[i].name)).get<std::uint16_t>();
    }
    return values;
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
    // A quick sensor: the zero settles within seconds.
    bench.startCli(cli, {"calibrate", "zero-span", "--gas", "50", "--cylinder", "CY-0042",
                         "--expiry", QDate::currentDate().addDays(30).toString(Qt::ISODate),
                         "--yes", "--json", "--serial", "SN-3", "--window", "2", "--slope", "5"});
    QVERIFY(cli.waitForStarted());
    cli.setReadChannel(QProcess::StandardError);
    QByteArray err;
    QElapsedTimer running;
    running.start();
    const auto waitsAfterTheWrite = [&err] {
        const qsizetype written = err.indexOf(kWritten);
        return written >= 0 && err.indexOf(kWaiting, written) >= 0;
    };
    while (!waitsAfterTheWrite()) {
        QVERIFY2(cli.state() == QProcess::Running && running.elapsed() < kRunMs, err.constData());
        cli.waitForReadyRead(1000);
        err += cli.readAllStandardError();
    }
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

QTEST_GUILESS_MAIN(CliStopSignalsTest)
#include "cli_stop_signals_test.moc"
