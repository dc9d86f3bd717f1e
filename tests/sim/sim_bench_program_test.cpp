#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "control_client.h"
#include "modbus/crc16.h"
#include "sim/bench.h"
#include "sim/options.h"
#include "sim/parameters.h"
#include "sim/sensor.h"
#include "sim_module_support.h"
#include "sim_process.h"

Q_DECLARE_METATYPE(QList<int>)

namespace {

using simtest::Bytes;
using simtest::readRequest;
using simtest::writeRequest;
using Clock = std::chrono::steady_clock;

std::uint64_t monotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000ULL + std::uint64_t(now.tv_nsec) / 1000;
}

// A line of the trace: the time, then the words after it.
struct Traced {
    std::uint64_t us = 0;
    QList<QByteArray> words;
};

std::vector<Traced> readTrace(const QString& path) {
    std::vector<Traced> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return lines;
    }
    while (!file.atEnd()) {
        QList<QByteArray> words = file.readLine().simplified().split(' ');
        if (words.size() > 1) {
            const std::uint64_t us = words.takeFirst().toULongLong();
            lines.push_back({us, words});
        }
    }
    return lines;
}

// Waits until the trace has `count` lines; false when it does not within a
// generous time.
bool waitForTrace(const QString& path, std::size_t count) {
    return QTest::qWaitFor([&] { return readTrace(path).size() >= count; }, 10000);
}

Bytes hexBytes(const QList<QByteArray>& words, qsizetype from) {
    Bytes bytes;
    for (qsizetype i = from; i < words.size(); ++i) {
        bytes.push_back(std::uint8_t(words[i].toUInt(nullptr, 16)));
    }
    return bytes;
}

int registerOf(const Bytes& reply, int k) {
    return reply[std::size_t(3 + 2 * k)] << 8 | reply[std::size_t(4 + 2 * k)];
}

// The first register of `station` as it reads now, or -1 without a sound reply.
int readOne(RawLine& line, int station, int reg) {
    if (!line.send(readRequest(station, reg, 1))) {
        return -1;
    }
    const Bytes reply = line.receive(7, 3000);
    if (reply.size() != 7 || !endsWithCrc(reply) || reply[0] != station) {
        return -1;
    }
    return registerOf(reply, 0);
}

// Reads the concentration of `station` until `done` holds for it.
bool readUntil(RawLine& line, int station, const std::function<bool(int)>& done) {
    const auto end = Clock::now() + std::chrono::seconds(30);
    int concentration = -1;
    while (Clock::now() < end) {
        concentration = readOne(line, station, 0);
        if (concentration >= 0 && done(concentration)) {
            return true;
        }
    }
    qWarning() << "station" << station << "last read" << concentration;
    return false;
}

QStringList withTrace(SimProcess& sim, const QStringList& arguments) {
    return QStringList{"--trace", sim.config.filePath("replies.txt")} + arguments;
}

std::vector<std::string> words(const QStringList& arguments) {
    std::vector<std::string> result;
    for (const QString& argument : arguments) {
        result.push_back(argument.toStdString());
    }
    return result;
}

}  // namespace

class SimBenchProgramTest : public QObject {
    Q_OBJECT

private slots:
    // Each module answers at its own station and no other; the trace names
    // the module that sent each reply, and with one module keeps its form.
    void eachModuleAtItsStation_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QList<int>>("stations");
        QTest::newRow("one module") << "7" << QList<int>{7};
        QTest::newRow("a list") << "3,5,9" << QList<int>{3, 5, 9};
        QTest::newRow("a range") << "1-8" << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
    }
    void eachModuleAtItsStation() {
        QFETCH(QString, address);
        QFETCH(QList<int>, stations);
        SimProcess sim;
        const QString trace = sim.config.filePath("replies.txt");
        QVERIFY(sim.start(withTrace(sim, {"--address", address})));
        RawLine line;
        QVERIFY(line.open(sim.device, 9600));
        for (const int station : stations) {
            QVERIFY(line.send(readRequest(station, 0, 10)));
            const Bytes reply = line.receive(25, 3000);
            QCOMPARE(reply.size(), std::size_t(25));
            QVERIFY(endsWithCrc(reply));
            QCOMPARE(int(reply[0]), station);
        }
        for (const int other : {2, 4, 10, 247}) {
            if (!stations.contains(other)) {
                QVERIFY(line.send(readRequest(other, 0, 10)));
                QVERIFY(line.receive(1, 300).empty());
            }
        }
        QVERIFY(waitForTrace(trace, std::size_t(stations.size())));
        const auto traced = readTrace(trace);
        QCOMPARE(traced.size(), std::size_t(stations.size()));
        const bool named = stations.size() > 1;
        for (std::size_t i = 0; i < traced.size(); ++i) {
            const QList<QByteArray>& w = traced[i].words;
            const auto station = QByteArray::number(stations[qsizetype(i)]);
            if (named) {
                QCOMPARE(w[0], "COM1:" + station);
            }
            const qsizetype at = named ? 1 : 0;
            QCOMPARE(w[at], station);  // the request's station
            QCOMPARE(w[at + 1], "3");  // and function
            QCOMPARE(w.size(), at + 2 + 25);
        }
    }

    // A request to station 250 with several modules on the line: they all
    // answer and the master receives a collision that fails its CRC; with one
    // module it receives that module's reply.
    void station250_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("modules");
        QTest::newRow("one") << "7" << 1;
        QTest::newRow("two") << "3,9" << 2;
        QTest::newRow("eight") << "1-8" << 8;
    }
    void station250() {
        QFETCH(QString, address);
        QFETCH(int, modules);
        SimProcess sim;
        const QString trace = sim.config.filePath("replies.txt");
        QVERIFY(sim.start(withTrace(sim, {"--address", address})));
        RawLine line;
        QVERIFY(line.open(sim.device, 9600));
        QVERIFY(line.send(readRequest(250, 0, 10)));
        const Bytes received = line.receive(25, 3000);
        QCOMPARE(received.size(), std::size_t(25));
        QCOMPARE(endsWithCrc(received), modules == 1);
        // Each module sent a sound reply of its own.
        QVERIFY(waitForTrace(trace, std::size_t(modules)));
        const auto traced = readTrace(trace);
        QCOMPARE(traced.size(), std::size_t(modules));
        Bytes together(25, 0);
        for (const Traced& one : traced) {
            const qsizetype at = modules > 1 ? 1 : 0;
            QCOMPARE(one.words[at], QByteArray("250"));
            const Bytes own = hexBytes(one.words, at + 2);
            QVERIFY(endsWithCrc(own));
            for (std::size_t k = 0; k < own.size(); ++k) {
                together[k] |= own[k];
            }
            if (modules > 1) {
                QCOMPARE(one.words[0], "COM1:" + QByteArray::number(own[0]));
            }
        }
        // OR-ed, and garbled where that would have checked.
        for (std::size_t k = 0; k < received.size(); ++k) {
            QVERIFY((received[k] ^ together[k]) <= 0x01);
        }
        // They were on the line at once.
        QCOMPARE(traced.front().us, traced.back().us);
    }

    // Every module's sensor is the one the library draws for it from the
    // seed: the zeros lie apart, and a second run reads them again.
    void sensorsAsDrawn() {
        const QStringList arguments{"--seed", "77",    "--address", "1-4",           "--gas",
                                    "0@0",    "--tau", "0",         "--sensor-zero", "0"};
        const auto parsed = sim::parseOptions(words(arguments));
        QVERIFY(parsed.error.empty());
        const auto modules = sim::lineModules(parsed.options, 0);
        for (int run = 0; run < 2; ++run) {
            SimProcess sim;
            QVERIFY(sim.start(arguments));
            RawLine line;
            QVERIFY(line.open(sim.device, 9600));
            for (const sim::Settings& module : modules) {
                const sim::Sensor sensor(*module.sensor, sim::Parameters{}, module.seed);
                const double expected = sensor.steadyOutputAt(0);
                const int voltage = readOne(line, module.address, 1);
                // Five times the noise's deviation.
                QVERIFY2(std::abs(voltage - expected) <= 5 * sim::kSensorNoise,
                         qPrintable(QString("station %1 read %2, not %3")
                                        .arg(module.address)
                                        .arg(voltage)
                                        .arg(expected)));
            }
        }
    }

    // A silent module never answers; a late one answers late, and the others
    // answer meanwhile.
    void silentAndLateModules() {
        SimProcess sim;
        const QString trace = sim.config.filePath("replies.txt");
        QVERIFY(sim.start(
            withTrace(sim, {"--address", "1-3", "--no-reply-from", "2", "--late-from", "3:500"})));
        RawLine line;
        QVERIFY(line.open(sim.device, 9600));
        QVERIFY(line.send(readRequest(2, 0, 10)));
        QVERIFY(line.receive(1, 300).empty());

        const std::uint64_t sentUs = monotonicUs();
        QVERIFY(line.send(readRequest(3, 0, 10)));
        QVERIFY(line.send(readRequest(1, 0, 10)));
        const Bytes received = line.receive(50, 10000);
        QCOMPARE(received.size(), std::size_t(50));
        const Bytes first(received.begin(), received.begin() + 25);
        const Bytes second(received.begin() + 25, received.end());
        QVERIFY(endsWithCrc(first));
        QCOMPARE(int(first[0]), 1);
        QVERIFY(endsWithCrc(second));
        QCOMPARE(int(second[0]), 3);
        QVERIFY(waitForTrace(trace, 2));
        const auto traced = readTrace(trace);
        QCOMPARE(traced.size(), std::size_t(2));
        QCOMPARE(traced[0].words[0], QByteArray("COM1:1"));
        QCOMPARE(traced[1].words[0], QByteArray("COM1:3"));
        QVERIFY2(traced[1].us >= sentUs + 500'000,
                 qPrintable(QString("%1 us after").arg(traced[1].us - sentUs)));
    }

    // Two lines in one process, all modules in one chamber: a change of the
    // gas reaches every module of both lines, from no gas to 5000 units.
    void twoLinesOneChamber_data() {
        QTest::addColumn<bool>("bySocket");
        QTest::newRow("the control socket") << true;
        QTest::newRow("the schedule") << false;
    }
    void twoLinesOneChamber() {
        QFETCH(bool, bySocket);
        SimProcess sim;
        const QString socket = sim.config.path() + "/valve";
        // The sensors as the preset assumes, each a little apart.
        QStringList arguments{"--port",        "1", "--address", "1-2", "--port",        "2",
                              "--address",     "5", "--tau",     "0",   "--sensor-zero", "0",
                              "--sensor-gain", "1"};
        arguments << (bySocket ? QStringList{"--control", socket}
                               : QStringList{"--gas", "0@0,5000@2"});
        QVERIFY(sim.start(arguments, 2));
        QCOMPARE(QFileInfo(sim.portFolder() + "/COM1").symLinkTarget(), sim.devices[0]);
        QCOMPARE(QFileInfo(sim.portFolder() + "/COM2").symLinkTarget(), sim.devices[1]);
        RawLine first;
        RawLine second;
        QVERIFY(first.open(sim.devices[0], 9600));
        QVERIFY(second.open(sim.devices[1], 9600));
        // A zero a few mV apart is some tens of units from 0.
        const auto inClean = [](int concentration) { return concentration < 200; };
        // A sensitivity a few per cent apart is some hundreds from 5000.
        const auto inGas = [](int concentration) { return std::abs(concentration - 5000) < 500; };
        const auto everyModule = [&](const std::function<bool(int)>& done) {
            return readUntil(first, 1, done) && readUntil(first, 2, done) &&
                   readUntil(second, 5, done);
        };
        if (bySocket) {
            QVERIFY(everyModule(inClean));
            ControlClient valve;
            QVERIFY(valve.connect(socket));
            QVERIFY(valve.send("gas 5000\n"));
            QCOMPARE(valve.answer(), QString("ok"));
        }
        QVERIFY(everyModule(inGas));
        // Each module's own station only: station 5 is not on the first line.
        QVERIFY(first.send(readRequest(5, 0, 1)));
        QVERIFY(first.receive(1, 300).empty());
    }

    // A module put on a line as the bench runs: it answers at its station
    // beside the module there before, in the chamber's gas; a second one at
    // the same station is a second module, whose replies collide with the
    // first's.
    void plugsModulesIn() {
        SimProcess sim;
        const QString socket = sim.config.path() + "/valve";
        QVERIFY(sim.start({"--port", "1", "--address", "5", "--control", socket, "--tau", "0",
                           "--sensor-zero", "0", "--sensor-gain", "1"}));
        RawLine line;
        QVERIFY(line.open(sim.device, 9600));
        ControlClient control;
        QVERIFY(control.connect(socket));
        QVERIFY(control.send("gas 5000\n"));
        QCOMPARE(control.answer(), QString("ok"));
        QVERIFY(line.send(readRequest(1, 0, 1)));
        QVERIFY(line.receive(1, 300).empty());

        QVERIFY(control.send("plug COM1 1\n"));
        QCOMPARE(control.answer(), QString("ok"));
        const auto inGas = [](int concentration) { return std::abs(concentration - 5000) < 500; };
        QVERIFY(readUntil(line, 1, inGas));
        QVERIFY(readUntil(line, 5, inGas));

        QVERIFY(control.send("plug COM2 1\n"));
        QCOMPARE(control.answer(), QString("error: plug: there is no line COM2"));
        QVERIFY(control.send("plug COM1 x\n"));
        QVERIFY(control.answer().startsWith("error: plug takes a line and a station"));

        QVERIFY(control.send("plug COM1 1\n"));
        QCOMPARE(control.answer(), QString("ok"));
        QVERIFY(line.send(readRequest(1, 0, 1)));
        const Bytes collided = line.receive(7, 1000);
        QVERIFY(!collided.empty());
        QVERIFY(!endsWithCrc(collided));
        QVERIFY(readUntil(line, 5, inGas));
    }

    // A module silenced through the socket answers nothing until it is
    // switched off again; one that ignores writes echoes a write and keeps
    // its value. The others on the line are not touched.
    void switchesOneModulesFaults() {
        SimProcess sim;
        const QString socket = sim.config.path() + "/valve";
        QVERIFY(sim.start({"--port", "1", "--address", "1-3", "--control", socket}));
        RawLine line;
        QVERIFY(line.open(sim.device, 9600));
        ControlClient control;
        QVERIFY(control.connect(socket));
        // Voltage-low: written at 0x0A02, read back at register 3.
        constexpr int kVoltageLow = 3;
        constexpr int kWriteVoltageLow = 0x0A02;

        QVERIFY(control.send("silent COM1 2 on\n"));
        QCOMPARE(control.answer(), QString("ok"));
        QVERIFY(line.send(readRequest(2, kVoltageLow, 1)));
        QVERIFY(line.receive(1, 300).empty());
        QCOMPARE(readOne(line, 1, kVoltageLow), simtest::kCoPreset[1]);
        QVERIFY(control.send("silent COM1 2 off\n"));
        QCOMPARE(control.answer(), QString("ok"));
        QCOMPARE(readOne(line, 2, kVoltageLow), simtest::kCoPreset[1]);

        QVERIFY(control.send("ignore-writes COM1 3 on\n"));
        QCOMPARE(control.answer(), QString("ok"));
        const Bytes write = writeRequest(3, kWriteVoltageLow, 5900);
        QVERIFY(line.send(write));
        QCOMPARE(line.receive(write.size(), 3000), write);
        QCOMPARE(readOne(line, 3, kVoltageLow), simtest::kCoPreset[1]);
        const Bytes taken = writeRequest(1, kWriteVoltageLow, 5900);
        QVERIFY(line.send(taken));
        QCOMPARE(line.receive(taken.size(), 3000), taken);
        QCOMPARE(readOne(line, 1, kVoltageLow), 5900);
        QVERIFY(control.send("ignore-writes COM1 3 off\n"));
        QCOMPARE(control.answer(), QString("ok"));
        QVERIFY(line.send(write));
        QCOMPARE(line.receive(write.size(), 3000), write);
        QCOMPARE(readOne(line, 3, kVoltageLow), 5900);

        QVERIFY(control.send("silent COM2 1 on\n"));
        QCOMPARE(control.answer(), QString("error: silent: there is no line COM2"));
        QVERIFY(control.send("ignore-writes COM1 9 on\n"));
        QCOMPARE(control.answer(),
                 QString("error: ignore-writes: COM1 has no module at station 9"));
        QVERIFY(control.send("silent COM1 2\n"));
        QVERIFY(control.answer().startsWith("error: silent takes a line, a station and on or off"));
    }

    void linksEveryLineAndRemovesThem() {
        SimProcess sim;
        QVERIFY(sim.start({"--port", "3", "--address", "1-2", "--port", "4"}, 2));
        QVERIFY(sim.devices[0] != sim.devices[1]);
        QCOMPARE(QFileInfo(sim.portFolder() + "/COM3").symLinkTarget(), sim.devices[0]);
        QCOMPARE(QFileInfo(sim.portFolder() + "/COM4").symLinkTarget(), sim.devices[1]);
        QCOMPARE(sim.stop(), 0);
        QVERIFY(!QFileInfo(sim.portFolder() + "/COM3").isSymLink());
        QVERIFY(!QFileInfo(sim.portFolder() + "/COM4").isSymLink());
    }

    // A line that cannot be linked stops the whole bench, and leaves no
    // link of the lines before it behind.
    void aLineThatCannotBeLinked() {
        QTemporaryDir config;
        const QString folder = config.path() + "/gasbench/ports";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link("/dev/null", folder + "/COM2"));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", config.path());
        process.setProcessEnvironment(environment);
        process.start(GASBENCH_SIM, {"--port", "1", "--port", "2"});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 1);
        const QString error = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(error.contains("COM2 already links to /dev/null"), qPrintable(error));
        QVERIFY(process.readAllStandardOutput().isEmpty());
        QVERIFY(!QFileInfo(folder + "/COM1").isSymLink());
        QCOMPARE(QFileInfo(folder + "/COM2").symLinkTarget(), QString("/dev/null"));
    }
};

QTEST_GUILESS_MAIN(SimBenchProgramTest)
#include "sim_bench_program_test.moc"
