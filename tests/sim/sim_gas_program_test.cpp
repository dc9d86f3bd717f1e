/*
 * Starts the simulator as a separate process and works it from both ends: commands go in over the
 * Unix socket named with --control, and their effect is read back as register replies from the
 * simulated serial device. The process runs on its own clock, so the tests poll for an expected
 * reading instead of sleeping for a fixed time. Other tests look at the socket itself: how lines
 * are split and answered, and what becomes of a path that exists before the start or is left at
 * the end.
 */
#include <QtTest>

#include <QFile>
#include <QFileInfo>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "control_client.h"
#include "modbus/crc16.h"
#include "sim_process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// A complete Modbus request, CRC included, for two registers of station 1.
const Bytes kReadTwo{0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B};

// Reads concentration and voltage until `done` holds for them; false (with
// the last reading logged) when it does not within a generous time.
bool readUntil(RawLine& line, const std::function<bool(int, int)>& done) {
    // A steady clock, so that a change of the system time cannot cut the wait short. The limit is
    // checked between exchanges only, so the last one may run past it.
    const auto end = Clock::now() + std::chrono::seconds(30);
    // If -1 is still there in the logged reading, no valid reply ever came.
    int concentration = -1;
    int voltage = -1;
    while (Clock::now() < end) {
        if (!line.send(kReadTwo)) {
            return false;
        }
        const Bytes reply = line.receive(9, 3000);
        // Two registers make 9 bytes: station, function, byte count, four of data and two of CRC.
        // A short or damaged reply is dropped and the request sent again.
        if (reply.size() == 9 && endsWithCrc(reply)) {
            // Registers come high byte first: 0x13 0x88 is 0x13 << 8 | 0x88 = 5000.
            concentration = reply[3] << 8 | reply[4];
            voltage = reply[5] << 8 | reply[6];
            if (done(concentration, voltage)) {
                return true;
            }
        }
    }
    qWarning() << "last reading" << concentration << "at" << voltage;
    return false;
}

bool near(int value, int target, int tolerance) {
    return std::abs(value - target) <= tolerance;
}

// Binds a socket at `path` and closes it without removing it, as a run that
// was killed leaves it.
bool leaveStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = path.toLocal8Bit();
    // The one byte more is the terminating NUL.
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()) + 1);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    // Closing a bound Unix socket does not remove its file; only an unlink does, which is why the
    // path is still there.
    return bound && QFileInfo(path).exists();
}

// A sensor just as the preset assumes, so the reading is the gas itself.
const QStringList kTrueSensor{"--sensor-zero", "0", "--sensor-gain", "1"};

}  // namespace

class SimGasProgramTest : public QObject {
    Q_OBJECT

private slots:
    void answersEveryLine() {
        SimProcess sim;
        const QString socket = sim.config.path() + "/valve";
        QVERIFY(sim.start({"--control", socket}));
        ControlClient first;
        ControlClient second;
        QVERIFY(first.connect(socket));
        QVERIFY(second.connect(socket));
        // Two lines in one write must get two answers, in order, and the refused second line must
        // leave the connection usable for the command sent further down.
        QVERIFY(first.send("gas 5000\ntau x\n"));
        QCOMPARE(first.answer(), QString("ok"));
        QCOMPARE(first.answer(),
                 QString("error: tau takes a time constant from 0 to 86400 seconds, not 'x'"));
        // A line may come in pieces.
        QVERIFY(second.send("dri"));
        // The line is complete only at the newline, and its carriage return must not spoil the
        // number.
        QVERIFY(second.send("ft -3\r\n"));
        QCOMPARE(second.answer(), QString("ok"));
        QVERIFY(first.send("open the valve\n"));
        QCOMPARE(first.answer(), QString("error: unknown command 'open the valve' (gas, tau, "
                                         "drift, plug, silent or ignore-writes)"));
    }

    void valveOpensAndCloses() {
        SimProcess sim;
        const QString socket = sim.config.path() + "/valve";
        QVERIFY(sim.start(QStringList{"--control", socket, "--tau", "0.5"} + kTrueSensor));
        RawLine line;
        QVERIFY(line.open(sim.device, 9600));
        // Settles at zero first, so that the 5000 read later can only come from the command.
        QVERIFY(readUntil(line, [](int concentration, int) { return concentration <= 15; }));
        ControlClient valve;
        QVERIFY(valve.connect(socket));
        QVERIFY(valve.send("gas 5000\n"));
        QCOMPARE(valve.answer(), QString("ok"));
        QVERIFY(readUntil(line, [](int concentration, int voltage) {
            // The preset gives 5813 + 0.6187 * 5000 = 8906.5 raw units, hence 8907. With a time
            // constant of 0.5 s the rise is over well within the wait.
            return near(concentration, 5000, 25) && near(voltage, 8907, 12);
        }));
        QVERIFY(valve.send("gas 0\n"));
        QCOMPARE(valve.answer(), QString("ok"));
        QVERIFY(readUntil(line, [](int concentration, int) { return concentration <= 15; }));
    }

    // The sensor's zero wanders with the drift the socket sets.
    void driftsWhenTold() {
        SimProcess sim;
        const QString socket = sim.config.path() + "/valve";
        QVERIFY(sim.start(QStringList{"--control", socket, "--gas", "1000@0"} + kTrueSensor));
        RawLine line;
        QVERIFY(line.open(sim.device, 9600));
        QVERIFY(
            readUntil(line, [](int concentration, int) { return near(concentration, 1000, 15); }));
        ControlClient valve;
        QVERIFY(valve.connect(socket));
        // 3600000 units an hour: a thousand a second.
        QVERIFY(valve.send("drift 3600000\n"));
        QCOMPARE(valve.answer(), QString("ok"));
        // Checked from one side only, because the reading keeps climbing: from 1000 it passes 2000
        // after about a second.
        QVERIFY(readUntil(line, [](int concentration, int) { return concentration > 2000; }));
    }

    void followsTheSchedule() {
        SimProcess sim;
        // No control socket here: the schedule alone changes the gas, and a time constant of 0
        // makes the reading follow at once.
        QVERIFY(sim.start(QStringList{"--gas", "0@0,3000@1", "--tau", "0"} + kTrueSensor));
        RawLine line;
        QVERIFY(line.open(sim.device, 9600));
        QVERIFY(
            readUntil(line, [](int concentration, int) { return near(concentration, 3000, 15); }));
    }

    // Straight from the preset, the default sensor reads its zero gas high.
    void defaultSensorReadsWrong() {
        SimProcess sim;
        // Leaves out kTrueSensor on purpose, since the sensor's built-in error is what is tested.
        QVERIFY(sim.start({"--gas", "0@0"}));
        RawLine line;
        QVERIFY(line.open(sim.device, 9600));
        // 20 mV of zero error over 0.06187 mV a unit.
        QVERIFY(readUntil(line, [](int concentration, int voltage) {
            // The voltage register counts tenths of a millivolt: 5813 + 200 = 6013. The same 20 mV
            // read as gas are 20 / 0.06187 = 323.
            return near(concentration, 323, 15) && near(voltage, 6013, 12);
        }));
    }

    void socketGoesWithTheModule() {
        SimProcess sim;
        const QString socket = sim.config.path() + "/valve";
        // A leftover socket that nobody listens on must not stop the start, unlike the paths in
        // refusesAPathInUse.
        QVERIFY(leaveStaleSocket(socket));
        QVERIFY(sim.start({"--control", socket}));
        ControlClient valve;
        QVERIFY(valve.connect(socket));
        QVERIFY(valve.send("gas 1\n"));
        QCOMPARE(valve.answer(), QString("ok"));
        // The exit must be an orderly one, as it is the program that removes its socket.
        QCOMPARE(sim.stop(), 0);
        QVERIFY(!QFileInfo::exists(socket));
    }

    void refusesAPathInUse_data() {
        QTest::addColumn<bool>("byAnotherModule");
        QTest::newRow("a file") << false;
        QTest::newRow("another module's socket") << true;
    }
    void refusesAPathInUse() {
        QFETCH(bool, byAnotherModule);
        // In the plain file case this one is never started and only lends its directory for the
        // path.
        SimProcess first;
        const QString socket = first.config.path() + "/valve";
        if (byAnotherModule) {
            QVERIFY(first.start({"--control", socket}));
        } else {
            QFile file(socket);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QProcess second;
        QTemporaryDir ownConfig;
        // Setting a process environment replaces the inherited one, so it starts as a copy with a
        // single entry changed. The separate config directory leaves the socket path as what the
        // two runs contend for.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", ownConfig.path());
        second.setProcessEnvironment(environment);
        second.start(GASBENCH_SIM, {"--control", socket});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 1);
        const QString error = QString::fromUtf8(second.readAllStandardError());
        QVERIFY2(error.contains(socket + " is in use"), qPrintable(error));
        // Refused before anything was written to standard output, where a caller might take it for
        // a successful start.
        QVERIFY(second.readAllStandardOutput().isEmpty());
        // The refused run must leave alone what it found. For a live socket the file is not proof
        // enough, so the first module also has to answer on it still.
        QVERIFY(QFileInfo::exists(socket));
        if (byAnotherModule) {
            ControlClient valve;
            QVERIFY(valve.connect(socket));
            QVERIFY(valve.send("gas 1\n"));
            QCOMPARE(valve.answer(), QString("ok"));
        }
    }
};

QTEST_GUILESS_MAIN(SimGasProgramTest)
#include "sim_gas_program_test.moc"
