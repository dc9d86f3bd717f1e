#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <set>

#include "bench_chamber.h"

// gasbench-cli calibrate --bench against gasbench-sim: two lines of two
// modules each in one chamber, every sensor's zero and gain off, the test at
// the chamber's valve. Every module is calibrated on the same gas steps, and
// the history holds their runs under one batch.

namespace {

using nlohmann::json;

constexpr int kRunMs = 240'000;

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
