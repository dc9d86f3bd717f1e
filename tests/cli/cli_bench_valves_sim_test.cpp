#include <QDate>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <optional>
#include <vector>

#include "bench/bench_file.h"
#include "bench_chamber.h"
#include "client/module_client.h"
#include "client/parameters.h"
#include "modbus/coil_replies.h"
#include "modbus/request_frames.h"
#include "qtserial/named_port.h"
#include "qtserial/qt_line_clock.h"
#include "qtserial/serial_port.h"
#include "sim_process.h"

// gasbench-cli calibrate --bench of a bench with valves, against
// gasbench-sim's relay board: two lines of two modules in one chamber, the
// board on the first. The program switches the gas itself and needs no input
// at all (its standard input closed); every valve is closed at its end, on a
// gas that does not come and on SIGTERM, as a read of the board's coils
// (function 1) shows afterwards.

namespace {

using nlohmann::json;

constexpr int kRunMs = 240'000;
constexpr std::uint8_t kBoard = 100;

struct ValvedChamber {
    SimProcess sim;
    QTemporaryDir dir;
    QTemporaryDir data;  // XDG_DATA_HOME: the history
    QString benchFile;

    // `spanCoil`: the coil the bench file names for the span gas (the
    // board has 0 to 15); `flushSeconds` the chamber's flush; `dilutes`:
    // two mass-flow controllers between the valves and the chamber, on the
    // board's line, in the bench file too.
    bool start(std::uint16_t spanCoil, double flushSeconds, bool dilutes = false) {
        QStringList options{"--port",        "1",      "--address",     "1,2", "--valves",  "100",
                            "--port",        "2",      "--address",     "3,4", "--channel", "0=0",
                            "--channel",     "1=5000", "--flush-tau",   "0.2", "--tau",     "0.1",
                            "--sensor-zero", "30.94",  "--sensor-gain", "1.1"};
        if (dilutes) {
            options << "--mass-flows"
                    << "101,102"
                    << "--flow-scale"
                    << "0.001"
                    << "--flow-tau"
                    << "0.3";
        }
        if (!sim.start(options, 2)) {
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
        bench.gas.valves = GasValves{"COM1", kBoard, {{"zero", 0}, {"span", spanCoil}}, {}};
        bench.gas.cylinders = {{"span", 50, "CY-42", expiry().toStdString(), {}}};
        bench.gas.flushSeconds = flushSeconds;
        if (dilutes) {
            // 1 in all, within 2 %, 15 s to settle; both counting thousandths.
            bench.gas.dilution =
                GasDilution{"COM1", 1, 2, 15, {101, 0, 1, 0.001, {}}, {102, 0, 1, 0.001, {}}, {}};
        }
        benchFile = dir.filePath("bench.json");
        return bool(saveBench(benchFile.toStdString(), bench));
    }

    static QString expiry() { return QDate::currentDate().addDays(30).toString(Qt::ISODate); }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", sim.config.path());
        environment.insert("XDG_DATA_HOME", data.path());
        return environment;
    }

    // As the calibration over the valve by hand is run, with nothing on
    // standard input.
    void startCalibration(QProcess& cli, const QString& gas = "50") const {
        cli.setProcessEnvironment(environment());
        cli.setStandardInputFile(QProcess::nullDevice());
        cli.start(GASBENCH_CLI, {"calibrate", "zero-span", "--bench", benchFile, "--gas", gas,
                                 "--cylinder", "CY-42", "--expiry", expiry(), "--yes", "--json",
                                 "--window", "12", "--slope", "0.5"});
    }

    // The board's sixteen coils as a read of them (function 1) finds them,
    // once gasbench-cli has let go of the line.
    std::optional<std::vector<bool>> coils() const {
        QtCommPort port;
        if (!openNamedPort(port, sim.devices.front().toStdString())) {
            return std::nullopt;
        }
        QtLineClock clock;
        ModuleClient client(port, clock);
        const Frame request = coilReadRequest(kBoard, 0, 16);
        const Exchange exchange = client.line().transact(request);
        if (!exchange.answered()) {
            return std::nullopt;
        }
        return coilStates(request, exchange.reply);
    }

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

const std::vector<bool> kAllClosed(16, false);

}  // namespace

class CliBenchValvesSimTest : public QObject {
    Q_OBJECT

private slots:
    // Start to end with no input: the zero and the span gas switched by the
    // program, one switch a step for all four modules, every module passed.
    void aBenchWithValvesCalibratesUnattended() {
        ValvedChamber chamber;
        QVERIFY(chamber.start(1, 2));
        QProcess cli;
        chamber.startCalibration(cli);
        QVERIFY(cli.waitForFinished(kRunMs));
        const QByteArray err = cli.readAllStandardError();
        QVERIFY2(cli.exitCode() == 0, err.right(2000).constData());
        // Nobody was asked for a gas; each switch was told once, in order.
        QVERIFY2(!err.contains("请通入"), err.constData());
        const QList<QByteArray> switches = [&err] {
            QList<QByteArray> told;
            for (const QByteArray& line : err.split('\n')) {
                if (line.startsWith("阀门 valves")) {
                    told << line;
                }
            }
            return told;
        }();
        QCOMPARE(switches,
                 (QList<QByteArray>{"阀门 valves: zero 开 open, 0", "阀门 valves: span 开 open, 50",
                                    "阀门 valves: zero 开 open, 0",
                                    "阀门 valves: 全关 every channel closed"}));

        const json result = json::parse(cli.readAllStandardOutput().toStdString());
        QCOMPARE(result["modules"].size(), std::size_t(4));
        for (const json& module : result["modules"]) {
            QCOMPARE(module["verdict"].get<std::string>(), std::string("passed"));
            QVERIFY(parametersOf(module["as_left"]) != kCoPreset);
            QVERIFY(module["t90"].is_number());
        }
        QCOMPARE(chamber.coils(), std::optional(kAllClosed));
    }

    // On a bench that dilutes every gas passes the flows: zero gas the
    // diluent's alone, the span cylinder's the span flow alone, each read
    // back within its tolerance before the step counts.
    void aBenchThatDilutesSetsAndReadsBothFlows() {
        ValvedChamber chamber;
        QVERIFY(chamber.start(1, 2, true));
        QProcess cli;
        chamber.startCalibration(cli);
        QVERIFY(cli.waitForFinished(kRunMs));
        const QByteArray err = cli.readAllStandardError();
        QVERIFY2(cli.exitCode() == 0, err.right(2000).constData());
        // Each line names its channel; the gas the flows made when both
        // counted may lie a hair below the cylinder's while the diluent's
        // last flow runs out.
        QList<QByteArray> switches;
        for (const QByteArray& line : err.split('\n')) {
            if (line.startsWith("阀门 valves: zero") || line.startsWith("阀门 valves: span")) {
                QVERIFY2(line.contains(" (flows "), line.constData());
                switches << line.left(line.indexOf(", "));
            }
        }
        QCOMPARE(switches,
                 (QList<QByteArray>{"阀门 valves: zero 开 open", "阀门 valves: span 开 open",
                                    "阀门 valves: zero 开 open"}));
        QCOMPARE(chamber.coils(), std::optional(kAllClosed));
    }

    // A span gas that is not the bench's span cylinder: refused before
    // anything is sent, though the bench could dilute it, nothing switched.
    void aGasNotTheBenchsCylinderIsRefused() {
        ValvedChamber chamber;
        QVERIFY(chamber.start(1, 2, true));
        QProcess cli;
        chamber.startCalibration(cli, "40");
        QVERIFY(cli.waitForFinished(kRunMs));
        const QByteArray err = cli.readAllStandardError();
        QCOMPARE(cli.exitCode(), 2);
        QVERIFY2(err.contains("the gas 40 (CY-42, ") &&
                     err.contains(") is not the bench's span cylinder, 50 (CY-42, "),
                 err.constData());
        QVERIFY(!err.contains("阀门 valves"));
        QVERIFY(cli.readAllStandardOutput().isEmpty());
    }

    // The span's valve does not come (the file names a coil the board does
    // not have, so the first switch, to zero gas, cannot close it): the
    // batch ends, every module keeps its values found, the reason says the
    // gas did not come, and every valve the board has is closed. (The same
    // after a module was written, restored: batch_run_test.)
    void aGasThatDoesNotComeEndsTheRunWithTheValvesClosed() {
        ValvedChamber chamber;
        QVERIFY(chamber.start(16, 2));
        QProcess cli;
        chamber.startCalibration(cli);
        QVERIFY(cli.waitForFinished(kRunMs));
        const QByteArray err = cli.readAllStandardError();
        QVERIFY2(cli.exitCode() == 1, err.right(2000).constData());
        QVERIFY2(err.contains("the valves could not be closed: closing span: refused"),
                 err.constData());

        const json result = json::parse(cli.readAllStandardOutput().toStdString());
        QCOMPARE(result["modules"].size(), std::size_t(4));
        for (const json& module : result["modules"]) {
            QCOMPARE(module["verdict"].get<std::string>(), std::string("failed"));
            const std::string reason = module["reason"].get<std::string>();
            QVERIFY2(reason.starts_with("the gas did not come: closing span: refused (exception 2"),
                     reason.c_str());
            QCOMPARE(parametersOf(module["as_left"]), kCoPreset);
            QCOMPARE(chamber.parametersAt(QString::fromStdString(module["port"]),
                                          module["station"].get<int>()),
                     kCoPreset);
        }
        QCOMPARE(chamber.coils(), std::optional(kAllClosed));
    }

    // SIGTERM in the span gas's flush, every module's zero written: the
    // flush ends, every module is put back and every valve closed.
    void aStopSignalInTheFlushClosesTheValves() {
        ValvedChamber chamber;
        QVERIFY(chamber.start(1, 20));
        QProcess cli;
        chamber.startCalibration(cli);
        QByteArray err;
        QElapsedTimer running;
        running.start();
        while (cli.state() != QProcess::NotRunning && !err.contains("span 开 open") &&
               running.elapsed() < kRunMs) {
            cli.waitForReadyRead(200);
            err += cli.readAllStandardError();
        }
        QVERIFY2(err.contains("span 开 open"), err.constData());
        QCOMPARE(err.count("写入 written and read back"), 4);
        ::kill(pid_t(cli.processId()), SIGTERM);
        QVERIFY(cli.waitForFinished(kRunMs));
        err += cli.readAllStandardError();
        QVERIFY2(cli.exitCode() == 1, err.constData());
        QVERIFY(err.contains("阀门 valves: 全关 every channel closed"));

        const json result = json::parse(cli.readAllStandardOutput().toStdString());
        for (const json& module : result["modules"]) {
            QCOMPARE(module["verdict"].get<std::string>(), std::string("failed"));
            QCOMPARE(parametersOf(module["as_left"]), kCoPreset);
            QCOMPARE(chamber.parametersAt(QString::fromStdString(module["port"]),
                                          module["station"].get<int>()),
                     kCoPreset);
        }
        QCOMPARE(chamber.coils(), std::optional(kAllClosed));
    }
};

QTEST_GUILESS_MAIN(CliBenchValvesSimTest)
#include "cli_bench_valves_sim_test.moc"
