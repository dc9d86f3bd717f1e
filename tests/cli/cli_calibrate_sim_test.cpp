#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <cmath>
#include <optional>

#include "client/parameters.h"
#include "sim_process.h"
#include "sim_trace.h"

// gasbench-cli calibrate on a line without a window, against gasbench-sim
// with a sensor in gas whose zero is off by 5 % of the range and whose gain
// by 10 %: the test stands at the valve, opening it when the command says it
// waits for the gas, and closing it for the recovery. Then the history holds
// the run.

namespace {

using nlohmann::json;

constexpr ParameterValues kCoPreset = {10000, 5813, 12000, 0, 10000, 1000, 2, 0};
constexpr double kRawPerShown = 100;  // the preset shows 2 decimals
constexpr double kRange = 100;        // 0 to 100.00 ppm
constexpr double kTauS = 2;
constexpr int kRunMs = 300'000;
constexpr const char* kWaiting = "waiting for the gas";
constexpr const char* kGasOn = "通气 gas on";
const std::size_t kVoltageHigh = *parameterIndex("voltage-high");

struct Finished {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    json outJson() const { return json::parse(out.toStdString()); }
};

// The sensor's gas through the simulator's control socket.
struct Valve {
    QLocalSocket socket;

    bool connect(const QString& path) {
        socket.connectToServer(path);
        return socket.waitForConnected(20'000);
    }
    // Sets the gas (unit shown) and waits for the simulator's "ok".
    bool set(double shown) {
        socket.write(QStringLiteral("gas %1\n").arg(std::lround(shown * kRawPerShown)).toUtf8());
        while (!socket.canReadLine()) {
            if (!socket.waitForReadyRead(20'000)) {
                return false;
            }
        }
        return socket.readLine().trimmed() == "ok";
    }
};

struct Bench {
    SimProcess sim;
    QTemporaryDir data;  // XDG_DATA_HOME: the history
    QTemporaryDir dir;
    Valve valve;

    QString trace() const { return dir.filePath("trace"); }

    bool start(const QStringList& extra = {}) {
        const QString control = dir.filePath("valve");
        const QStringList arguments =
            QStringList{"--port",        "1",     "--gas",         "0@0",
                        "--control",     control, "--tau",         QString::number(kTauS),
                        "--sensor-zero", "30.94", "--sensor-gain", "1.1",
                        "--trace",       trace()} +
            extra;
        return sim.start(arguments) && valve.connect(control);
    }

    void startCli(QProcess& cli, const QStringList& arguments) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", sim.config.path());
        environment.insert("XDG_DATA_HOME", data.path());
        cli.setProcessEnvironment(environment);
        cli.start(GASBENCH_CLI, arguments);
    }

    Finished finish(QProcess& cli) const {
        Finished finished;
        const bool ended = cli.state() == QProcess::NotRunning || cli.waitForFinished(kRunMs);
        if (!ended || cli.exitStatus() != QProcess::NormalExit) {
            qWarning() << "gasbench-cli did not end:" << cli.errorString();
            return finished;
        }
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

    // The technician at a line: each time the command says it waits for
    // the gas, the valve goes from zero gas to `span` or back, once the
    // module has answered `readsFirst` more reads in the gas before.
    Finished calibrate(const QStringList& arguments, double span, bool* valveFailed,
                       int readsFirst = 0) {
        QProcess cli;
        // A second for each reply: a simulator starved by a loaded machine
        // is not a module that stopped answering.
        startCli(cli, arguments + QStringList{"--timeout", "1000"});
        cli.setReadChannel(QProcess::StandardError);
        QByteArray err;
        int waits = 0;
        std::optional<int> turnAt;  // the reads in the trace at which the valve turns
        QElapsedTimer running;
        running.start();
        while (cli.state() != QProcess::NotRunning && running.elapsed() < kRunMs) {
            cli.waitForReadyRead(200);
            err += cli.readAllStandardError();
            if (!turnAt && err.count(kWaiting) > waits) {
                turnAt = tracedReplies(trace(), 3) + readsFirst;
            }
            if (turnAt && tracedReplies(trace(), 3) >= *turnAt) {
                *valveFailed = *valveFailed || !valve.set(waits % 2 == 0 ? span : 0);
                ++waits;
                turnAt.reset();
            }
        }
        Finished finished = finish(cli);
        finished.err = err + finished.err;
        return finished;
    }

    // One look at the module in `gas`: true when it reads it within 1 % of
    // the range; `said` keeps what the look printed.
    bool readsWithin(double gas, QByteArray* said) const {
        const Finished read = run({"read", "--json"});
        *said = read.out + read.err;
        return read.exitCode == 0 &&
               std::abs(read.outJson()["concentration"].get<double>() - gas) <= kRange / 100;
    }

    ParameterValues moduleParameters() const {
        const Finished read = run({"read", "--json"});
        ParameterValues values{};
        if (read.exitCode != 0) {
            qWarning() << "the parameters could not be read, exit status" << read.exitCode
                       << read.err;
            return values;
        }
        const json parameters = read.outJson()["parameters"];
        for (std::size_t i = 0; i < kParameterCount; ++i) {
            values[i] = parameters.at(std::string(kParameters[i].name)).get<std::uint16_t>();
        }
        return values;
    }
};

ParameterValues parametersOf(const json& object) {
    ParameterValues values{};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        values[i] = object.at(std::string(kParameters[i].name)).get<std::uint16_t>();
    }
    return values;
}

QString inDays(int days) {
    return QDate::currentDate().addDays(days).toString(Qt::ISODate);
}

// Long enough that the last 10 s of a settled step lie past the sensor's lag.
const QStringList kQuickRule = {"--window", "12", "--slope", "0.5"};
// Where the response times are not looked at: a sensor with next to no lag
// and a short window settle each step in a few seconds.
const QStringList kQuickSensor = {"--tau", "0.1"};
const QStringList kQuickSensorRule = {"--window", "2", "--slope", "5"};

}  // namespace

class CliCalibrateSimTest : public QObject {
    Q_OBJECT

private slots:
    void zeroSpanCalibratesTheModule();
    void spanAloneWaitsForItsGasAndKeepsTheZero();
    void spanGasFlowingFromTheStartFailsAtTheWait();
    void moduleIgnoringWritesKeepsItsValues();
    void refusedBeforeWriting_data();
    void refusedBeforeWriting();
    void aKilledCalibrationIsFoundInterrupted();
};

void CliCalibrateSimTest::zeroSpanCalibratesTheModule() {
    Bench bench;
    QVERIFY(bench.start());
    bool valveFailed = false;
    const Finished run = bench.calibrate(
        QStringList{"calibrate", "zero-span", "--gas", "50", "--cylinder", "CY-0042", "--expiry",
                    inDays(30), "--yes", "--json", "--operator", "王五", "--serial", "SN-9"} +
            kQuickRule,
        50, &valveFailed);
    QVERIFY(!valveFailed);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Zero gas as it flows, then the span gas and zero gas again for T10:
    // two waits for a change of gas.
    QCOMPARE(run.err.count(kWaiting), 2);

    const json result = run.outJson();
    QCOMPARE(result["verdict"].get<std::string>(), std::string("passed"));
    QCOMPARE(parametersOf(result["as-found"]), kCoPreset);
    const ParameterValues left = parametersOf(result["as-left"]);
    QCOMPARE(left, parametersOf(result["proposed"]));
    QVERIFY(left[*parameterIndex("voltage-low")] != kCoPreset[*parameterIndex("voltage-low")]);
    QVERIFY(left[kVoltageHigh] != kCoPreset[kVoltageHigh]);
    QCOMPARE(bench.moduleParameters(), left);
    // What the check read in the span gas with the new values.
    QVERIFY2(std::abs(result["reading"].get<double>() - 50) <= kRange / 100, result.dump().c_str());
    // T90 of a first-order sensor, τ·ln 10, within a poll and the time a reading takes.
    QVERIFY2(std::abs(result["t90"].get<double>() - kTauS * std::log(10.0)) <= 0.75,
             result.dump().c_str());
    QVERIFY(result["t50"].is_number() && result["t10"].is_number());

    // The module reads the span gas so on its own. Each look is a whole run
    // of the program, and QTRY looks once more after one that passed: the
    // first read within ends the wait.
    QVERIFY(bench.valve.set(50));
    QByteArray lastRead;  // said when the reading never gets there
    bool readWithin = false;
    QTRY_VERIFY2_WITH_TIMEOUT(readWithin || (readWithin = bench.readsWithin(50, &lastRead)),
                              lastRead.constData(), 60'000);

    // In the history, and its report from the history alone.
    const Finished history = bench.run({"history", "--json"});
    QCOMPARE(history.exitCode, 0);
    const json runs = history.outJson()["runs"];
    QCOMPARE(int(runs.size()), 1);
    QCOMPARE(runs[0]["serial"].get<std::string>(), std::string("SN-9"));
    QCOMPARE(runs[0]["operator"].get<std::string>(), std::string("王五"));
    QCOMPARE(runs[0]["verdict"].get<std::string>(), std::string("passed"));
    QCOMPARE(runs[0]["run"], result["run"]);

    const QString reportFile = bench.dir.filePath("report.json");
    const QString pdfFile = bench.dir.filePath("report.pdf");
    const Finished report = bench.run({"report", QString::number(result["run"].get<std::int64_t>()),
                                       "--json", reportFile, "--pdf", pdfFile});
    QVERIFY2(report.exitCode == 0, report.err.constData());
    QFile reportJson(reportFile);
    QVERIFY(reportJson.open(QIODevice::ReadOnly));
    const json document = json::parse(reportJson.readAll().toStdString());
    QCOMPARE(parametersOf(document["as-left"]), left);
    QCOMPARE(parametersOf(document["as-found"]), kCoPreset);
    QFile pdf(pdfFile);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(5) == "%PDF-");
}

// A sensor whose zero the module has right and whose gain is off by 10 %:
// the span waits while the module reads zero gas, finds the gas when the
// valve opens a few seconds on, and moves voltage-high alone.
void CliCalibrateSimTest::spanAloneWaitsForItsGasAndKeepsTheZero() {
    Bench bench;
    QVERIFY(bench.start(QStringList{"--sensor-zero", "0"} + kQuickSensor));
    bool valveFailed = false;
    const Finished run =
        bench.calibrate(QStringList{"calibrate", "span", "--gas", "50", "--cylinder", "CY-0042",
                                    "--expiry", inDays(30), "--yes", "--json"} +
                            kQuickSensorRule,
                        50, &valveFailed, 6);
    QVERIFY(!valveFailed);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The span gas, then zero gas back: each waited for and found.
    QCOMPARE(run.err.count(kWaiting), 2);
    QCOMPARE(run.err.count(kGasOn), 2);
    QVERIFY2(run.err.indexOf(kWaiting) < run.err.indexOf(kGasOn), run.err.constData());

    const json result = run.outJson();
    QCOMPARE(result["verdict"].get<std::string>(), std::string("passed"));
    const ParameterValues left = parametersOf(result["as-left"]);
    ParameterValues highPutBack = left;
    highPutBack[kVoltageHigh] = kCoPreset[kVoltageHigh];
    QCOMPARE(highPutBack, kCoPreset);
    QVERIFY(left[kVoltageHigh] != kCoPreset[kVoltageHigh]);

    QVERIFY(bench.valve.set(50));
    QByteArray lastRead;
    bool readWithin = false;
    QTRY_VERIFY2_WITH_TIMEOUT(readWithin || (readWithin = bench.readsWithin(50, &lastRead)),
                              lastRead.constData(), 60'000);
    QCOMPARE(bench.moduleParameters(), left);
}

// The span gas flows before the run starts, so no step ever comes: the span
// gives up at --wait, says what it waited for, and nothing was written.
void CliCalibrateSimTest::spanGasFlowingFromTheStartFailsAtTheWait() {
    Bench bench;
    QVERIFY(bench.start({"--gas", "5000@0"}));
    const Finished run =
        bench.run(QStringList{"calibrate", "span", "--gas", "50", "--cylinder", "CY-0042",
                              "--expiry", inDays(30), "--yes", "--json", "--wait", "10"} +
                  kQuickRule);
    QVERIFY2(run.exitCode == 1, run.err.constData());
    QVERIFY2(run.err.contains(kWaiting), run.err.constData());
    QVERIFY2(!run.err.contains(kGasOn), run.err.constData());
    QVERIFY2(run.err.contains("failed: span: the gas (50 ppm) did not arrive within 10 s"),
             run.err.constData());
    const json result = run.outJson();
    QCOMPARE(result["verdict"].get<std::string>(), std::string("failed"));
    QVERIFY(result["proposed"].is_null());
    QCOMPARE(parametersOf(result["as-left"]), kCoPreset);
    QCOMPARE(tracedReplies(bench.trace(), 6), 0);
    QCOMPARE(bench.moduleParameters(), kCoPreset);
}

// Every write echoed and nothing taken: the run fails at the first write's
// read-back, says so, and the module holds what it had.
void CliCalibrateSimTest::moduleIgnoringWritesKeepsItsValues() {
    Bench bench;
    QVERIFY(bench.start(QStringList{"--ignore-writes", "1"} + kQuickSensor));
    bool valveFailed = false;
    const Finished run =
        bench.calibrate(QStringList{"calibrate", "span", "--gas", "50", "--cylinder", "CY-0042",
                                    "--expiry", inDays(30), "--yes", "--json"} +
                            kQuickSensorRule,
                        50, &valveFailed);
    QVERIFY(!valveFailed);
    QVERIFY2(run.exitCode == 1, run.err.constData());
    const json result = run.outJson();
    QCOMPARE(result["verdict"].get<std::string>(), std::string("failed"));
    QCOMPARE(parametersOf(result["as-left"]), kCoPreset);
    QVERIFY2(run.err.contains("values found"), run.err.constData());
    QCOMPARE(bench.moduleParameters(), kCoPreset);

    const Finished history = bench.run({"history", "--json"});
    QCOMPARE(history.outJson()["runs"][0]["verdict"].get<std::string>(), std::string("failed"));
}

void CliCalibrateSimTest::refusedBeforeWriting_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("why");
    QTest::newRow("no --yes and no terminal") << QStringList{"zero"} << "--yes";
    QTest::newRow("expired cylinder")
        << QStringList{"span", "--gas", "50", "--cylinder", "CY-1", "--expiry", inDays(-1), "--yes"}
        << "expired";
    QTest::newRow("span gas at zero gas")
        << QStringList{"span", "--gas", "0", "--cylinder", "CY-1", "--expiry", inDays(30), "--yes"}
        << "--gas 0: the gas must be above 0";
    QTest::newRow("span without --gas") << QStringList{"span", "--yes"} << "--gas";
    QTest::newRow("expiry not a date")
        << QStringList{"span", "--gas", "50", "--cylinder", "CY-1", "--expiry", "2027-02-30"}
        << "not a date";
}

void CliCalibrateSimTest::refusedBeforeWriting() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, why);
    Bench bench;
    QVERIFY(bench.start());
    const Finished run = bench.run(QStringList{"calibrate"} + arguments + kQuickRule);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(QString::fromUtf8(run.err).contains(why), run.err.constData());
    QCOMPARE(tracedReplies(bench.trace(), 6), 0);
    QCOMPARE(bench.moduleParameters(), kCoPreset);
}

// The history listed from another terminal while a calibration runs, and
// again after the calibration was killed (SIGKILL: nothing closed on the way
// out).
void CliCalibrateSimTest::aKilledCalibrationIsFoundInterrupted() {
    Bench bench;
    QVERIFY(bench.start());
    QProcess cli;
    bench.startCli(cli, QStringList{"calibrate", "span", "--gas", "50", "--cylinder", "CY-0042",
                                    "--expiry", inDays(30), "--yes", "--json", "--serial", "SN-7"} +
                            kQuickRule);
    QVERIFY(cli.waitForStarted());
    // Waiting for the span gas: the values found are kept, nothing written yet.
    QByteArray err;
    while (!err.contains(kWaiting)) {
        QVERIFY2(cli.state() == QProcess::Running, err.constData());
        cli.waitForReadyRead(1000);
        err += cli.readAllStandardError();
    }

    Finished history = bench.run({"history", "--json"});
    QVERIFY2(history.exitCode == 0, history.err.constData());
    QCOMPARE(history.outJson()["runs"][0]["verdict"].get<std::string>(), std::string("running"));
    QCOMPARE(history.err, QByteArray());

    QCOMPARE(::kill(static_cast<pid_t>(cli.processId()), SIGKILL), 0);
    QVERIFY(cli.waitForFinished(-1));
    history = bench.run({"history", "--json"});
    QVERIFY2(history.exitCode == 0, history.err.constData());
    const json run = history.outJson()["runs"][0];
    QCOMPARE(run["serial"].get<std::string>(), std::string("SN-7"));
    QCOMPARE(run["verdict"].get<std::string>(), std::string("interrupted"));
    QVERIFY2(history.err.contains("marked 1 run(s) interrupted"), history.err.constData());

    const QString reportFile = bench.dir.filePath("report.json");
    const Finished report = bench.run(
        {"report", QString::number(run["run"].get<std::int64_t>()), "--json", reportFile});
    QVERIFY2(report.exitCode == 0, report.err.constData());
    QFile reportJson(reportFile);
    QVERIFY(reportJson.open(QIODevice::ReadOnly));
    const json document = json::parse(reportJson.readAll().toStdString());
    QVERIFY(!document["steps"].empty());
    QCOMPARE(parametersOf(document["as-found"]), kCoPreset);
}

QTEST_GUILESS_MAIN(CliCalibrateSimTest)
#include "cli_calibrate_sim_test.moc"
