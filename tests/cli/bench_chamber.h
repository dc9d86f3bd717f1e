#pragma once

#include <QDate>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

#include "bench/bench_file.h"
#include "client/parameters.h"
#include "sim_process.h"

// gasbench-sim as a bench for calibrate --bench: two lines of two modules
// each in one chamber (COM1 stations 1 and 2, COM2 stations 3 and 4), every
// sensor's zero and gain off, the gas at the chamber's control socket; the
// bench file, and the history in a folder of its own.

inline constexpr ParameterValues kCoPreset = {10000, 5813, 12000, 0, 10000, 1000, 2, 0};
inline constexpr double kRawPerShown = 100;  // the preset shows 2 decimals
inline constexpr const char* kWaiting = "waiting for the gas";

inline ParameterValues parametersOf(const nlohmann::json& object) {
    ParameterValues values{};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        values[i] = object.at(std::string(kParameters[i].name)).get<std::uint16_t>();
    }
    return values;
}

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

    // Gives the simulator's control socket one command and waits for its "ok".
    bool command(const QString& line) {
        valve.write((line + '\n').toUtf8());
        while (!valve.canReadLine()) {
            if (!valve.waitForReadyRead(20'000)) {
                return false;
            }
        }
        return valve.readLine().trimmed() == "ok";
    }

    // Sets the chamber's gas (unit shown).
    bool setGas(double shown) {
        return command(QStringLiteral("gas %1").arg(std::lround(shown * kRawPerShown)));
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
    void startCalibration(QProcess& cli, const QStringList& more = {}) const {
        cli.setProcessEnvironment(environment());
        cli.start(GASBENCH_CLI, QStringList{"calibrate", "zero-span", "--bench", benchFile, "--gas",
                                            "50", "--cylinder", "CY-0042", "--expiry",
                                            QDate::currentDate().addDays(30).toString(Qt::ISODate),
                                            "--yes", "--json", "--window", "12", "--slope", "0.5"} +
                                    more);
    }

    // gasbench-cli with `arguments` on this bench's ports and history, to its end.
    void startCli(QProcess& cli, const QStringList& arguments) const {
        cli.setProcessEnvironment(environment());
        cli.start(GASBENCH_CLI, arguments);
    }

    // The module's parameters as gasbench-cli reads them.
    ParameterValues parametersAt(const QString& port, int station) const {
        QProcess read;
        startCli(read, {"read", "--port", port, "--station", QString::number(station), "--json"});
        if (!read.waitForFinished(60'000) || read.exitCode() != 0) {
            return {};
        }
        return parametersOf(
            nlohmann::json::parse(read.readAllStandardOutput().toStdString())["parameters"]);
    }
};
