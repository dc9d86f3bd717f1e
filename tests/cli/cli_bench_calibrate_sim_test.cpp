#include <QDate>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <set>

#include "bench/bench_file.h"
#include "client/parameters.h"
#include "sim_process.h"

// gasbench-cli calibrate --bench against gasbench-sim: two lines of two
// modules each in one chamber, every sensor's zero and gain off, the test at
// the chamber's valve. Every module is calibrated on the same gas steps, and
// the history holds their runs under one batch.

namespace {

using nlohmann::json;

constexpr ParameterValues kCoPreset = {10000, 5813, 12000, 0, 10000, 1000, 2, 0};
constexpr double kRawPerShown = 100;  // the preset shows 2 decimals
constexpr int kRunMs = 240'000;
constexpr const char* kWaiting = "waiting for the gas";

ParameterValues parametersOf(const json& object) {
    ParameterValues values{};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        values[i] = object.at(std::string(kParameters[i].name)).get<std::uint16_t>();
    }
    return values;
}

// The simulated bench in its chamber, its bench file, and the valve.
struct Chamber {
    SimProcess sim;
    QTemporaryDir dir;
    QTemporaryDir data;  // XDG_DATA_HOME: the history
    QLocalSocket valve;
    QString benchFile;

    bool start() {
        const QString control = dir.filePath("valve");
        if (!sim.start({"--port", "1", "--address", "1,2", "--port", "2", "--address", "3,4",
                        "--gas", "0@0", "--control", control, "--tau", "0.1", "--sensor-zero",
                        "30.94", "--sensor-gain", "1.1"},
                       2)) {
            return false;
        }
        valve.connectToServer(control);
        if (!valve.waitForConnected(20'000)) {
            return false;
        }
        Bench bench;
        bench.lines = {{"COM1", 9600, {}}, {"COM2", 9600, {}}};
        for (std::uint8_t station : {1, 2, 3, 4}) {
            bench.modules.push_back({station <= 2 ? "COM1" : "COM2",
                                     station,
                                     "SN-" + std::to_string(station),
                                     "GS-1",
                                     {}});
        }
        benchFile = dir.filePath("bench.json");
        return bool(saveBench(benchFile.toStdString(), bench));
    }

    // Sets the chamber's gas (unit shown) and waits for the simulator's "ok".
    bool setGas(double shown) {
        valve.write(QStringLiteral("gas %1\n").arg(std::lround(shown * kRawPerShown)).toUtf8());
        while (!valve.canReadLine()) {
            if (!valve.waitForReadyRead(20'000)) {
                return false;
            }
        }
        return valve.readLine().trimmed() == "ok";
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", sim.config.path());
        environment.insert("XDG_DATA_HOME", data.path());
        return environment;
    }

    // A quick sensor; the settled reading is the mean of the last 10 s since
    // the gas came, so the window is longer, to keep the sensor's rise out
    // of the span and the check.
    void startCalibration(QProcess& cli) const {
        cli.setProcessEnvironment(environment());
        cli.start(GASBENCH_CLI,
                  {"calibrate", "zero-span", "--bench", benchFile, "--gas", "50", "--cylinder",
                   "CY-0042", "--expiry", QDate::currentDate().addDays(30).toString(Qt::ISODate),
                   "--yes", "--json", "--window", "12", "--slope", "0.5"});
    }

    // The module's parameters as gasbench-cli reads them.
    ParameterValues parametersAt(const QString& port, int station) const {
        QProcess read;
        read.setProcessEnvironment(environment());
        read.start(GASBENCH_CLI,
                   {"read", "--port", port, "--station", QString::number(station), "--json"});
        if (!read.waitForFinished(60'000) || read.exitCode() != 0) {
            return {};
        }
        return parametersOf(json::parse(read.readAllStandardOutput().toStdString())["parameters"]);
    }
};

}  // namespace

class CliBenchCalibrateSimTest : public QObject {
    Q_OBJECT

private slots:
    void everyModuleOfTheBenchIsCalibratedAtOnce() {
        Chamber chamber;
        QVERIFY(chamber.start());
        QProcess cli;
        chamber.startCalibration(cli);
        // At the valve: the span gas at the first wait for it, zero gas at the next.
        QByteArray err;
        int waits = 0;
        bool valveFailed = false;
        QElapsedTimer running;
        running.start();
        while (cli.state() != QProcess::NotRunning && running.elapsed() < kRunMs) {
            cli.waitForReadyRead(200);
            err += cli.readAllStandardError();
            while (err.count(kWaiting) > waits) {
                valveFailed = valveFailed || !chamber.setGas(waits % 2 == 0 ? 50 : 0);
                ++waits;
            }
        }
        QVERIFY(cli.state() == QProcess::NotRunning || cli.waitForFinished(kRunMs));
        err += cli.readAllStandardError();
        const QByteArray out = cli.readAllStandardOutput();
        QVERIFY(!valveFailed);
        QVERIFY2(cli.exitCode() == 0, err.right(1500).constData());
        // One wait for the span gas and one for zero gas again, for all four.
        QCOMPARE(waits, 2);

        const json result = json::parse(out.toStdString());
        const std::string batch = result["batch"].get<std::string>();
        QVERIFY(!batch.empty());
        QCOMPARE(result["modules"].size(), std::size_t(4));
        std::set<int> stations;
        for (const json& module : result["modules"]) {
            QCOMPARE(module["verdict"].get<std::string>(), std::string("passed"));
            stations.insert(module["station"].get<int>());
            QCOMPARE(parametersOf(module["as_found"]), kCoPreset);
            QVERIFY(parametersOf(module["as_left"]) != kCoPreset);
            QCOMPARE(parametersOf(module["as_left"]), parametersOf(module["proposed"]));
            QVERIFY(module["t90"].is_number());
            QCOMPARE(module["serial"].get<std::string>(),
                     "SN-" + std::to_string(module["station"].get<int>()));
        }
        QCOMPARE(stations, (std::set<int>{1, 2, 3, 4}));

        // The history: the four runs under the batch, and none else.
        QProcess history;
        history.setProcessEnvironment(chamber.environment());
        history.start(GASBENCH_CLI,
                      {"history", "--json", "--batch", QString::fromStdString(batch)});
        QVERIFY(history.waitForFinished(60'000));
        QCOMPARE(history.exitCode(), 0);
        const json runs = json::parse(history.readAllStandardOutput().toStdString())["runs"];
        QCOMPARE(runs.size(), std::size_t(4));
        for (const json& run : runs) {
            QCOMPARE(run["verdict"].get<std::string>(), std::string("passed"));
            QCOMPARE(run["batch"].get<std::string>(), batch);
        }
    }

    // SIGTERM while every module waits for the span gas, its zero written:
    // every module fails, and each holds its values found again.
    void aStopSignalPutsBackEveryModule() {
        Chamber chamber;
        QVERIFY(chamber.start());
        QProcess cli;
        chamber.startCalibration(cli);
        QByteArray err;
        QElapsedTimer running;
        running.start();
        while (cli.state() != QProcess::NotRunning && !err.contains(kWaiting) &&
               running.elapsed() < kRunMs) {
            cli.waitForReadyRead(200);
            err += cli.readAllStandardError();
        }
        QVERIFY2(err.contains(kWaiting), err.constData());
        QCOMPARE(err.count("写入 written and read back"), 4);
        ::kill(pid_t(cli.processId()), SIGTERM);
        QVERIFY(cli.waitForFinished(kRunMs));
        err += cli.readAllStandardError();
        QVERIFY2(cli.exitCode() == 1, err.constData());

        const json result = json::parse(cli.readAllStandardOutput().toStdString());
        QCOMPARE(result["modules"].size(), std::size_t(4));
        for (const json& module : result["modules"]) {
            QCOMPARE(module["verdict"].get<std::string>(), std::string("failed"));
            QCOMPARE(parametersOf(module["as_left"]), kCoPreset);
            QCOMPARE(chamber.parametersAt(QString::fromStdString(module["port"]),
                                          module["station"].get<int>()),
                     kCoPreset);
        }
    }
};

QTEST_GUILESS_MAIN(CliBenchCalibrateSimTest)
#include "cli_bench_calibrate_sim_test.moc"
