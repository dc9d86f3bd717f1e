/*
 * Runs the simulator program as a separate process and judges it from outside, by exit status,
 * printed text, port links and the bytes it answers on its pseudo-terminal. Runs that should end
 * by themselves go through runToEnd. The others start a SimProcess, open its device with a
 * RawLine, send kRead and check what comes back. Each test has a temporary configuration folder of
 * its own, so links left by one cannot disturb another. A device can be opened after start() has
 * returned true, because that is when its path is known.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdint>
#include <vector>

#include "modbus/crc16.h"
#include "sim/module.h"
#include "sim/request_framer.h"
#include "sim_process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Modbus RTU request to address 1: function 3, ten registers from register 0, then the CRC, low
// byte first. The full answer is 25 bytes: address, function, byte count, 10 * 2 data bytes and
// two CRC bytes. That is where the 25 in the tests below comes from.
const Bytes kRead{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD};

struct Run {
    // Stays -1 when the program did not finish in time or crashed, so it matches none of the exit
    // codes the tests expect.
    int exitCode = -1;
    QString out;
    QString err;
};

// The caller owns the configuration folder, so it can prepare links before the run and look at
// what is left afterwards. On a timeout the process is killed and the result keeps -1 and empty
// texts.
Run runToEnd(const QStringList& arguments, const QString& config) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", config);
    process.setProcessEnvironment(environment);
    process.start(GASBENCH_SIM, arguments);
    Run run;
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Waits until the module has said `text` on its standard error.
bool saysOnError(SimProcess& sim, const QString& text) {
    // waitForReadyRead reports new data for the current read channel, so without this switch text
    // on standard error would not end the wait. The channel stays switched, and SimProcess::start
    // reads device paths from standard output, so call this after start().
    sim.process.setReadChannel(QProcess::StandardError);
    QByteArray seen = sim.process.readAllStandardError();
    while (!seen.contains(text.toUtf8())) {
        if (!sim.process.waitForReadyRead(5000)) {
            return false;
        }
        // A message may arrive in pieces, so the search covers everything gathered in this call.
        // Text read past the match is dropped, and a later call will not find it. The 5 s limit
        // applies to each wait, not to the whole call.
        seen += sim.process.readAllStandardError();
    }
    return true;
}

}  // namespace

class SimProgramTest : public QObject {
    Q_OBJECT

private slots:
    void helpExplainsAndExitsZero() {
        QTemporaryDir config;
        const Run run = runToEnd({"--help"}, config.path());
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.contains("--port N"));
        QVERIFY(run.out.contains("--late-ms"));
        QVERIFY(!QDir(config.path() + "/gasbench/ports").exists());
    }

    // Each row pairs arguments with a fragment of the expected complaint, which leaves the rest of
    // the wording free to change.
    void badOptionsExitTwo_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("unknown") << QStringList{"--bogus"} << "unknown option '--bogus'";
        QTest::newRow("port 0") << QStringList{"--port", "0"} << "--port:";
        QTest::newRow("baud 1234") << QStringList{"--baud", "1234"} << "--baud:";
        QTest::newRow("probability 2") << QStringList{"--damage", "2"} << "--damage:";
        QTest::newRow("no value") << QStringList{"--address"} << "needs a value";
        QTest::newRow("sensor without gas") << QStringList{"--tau", "3"} << "need a gas";
        QTest::newRow("bad schedule") << QStringList{"--gas", "5@2,0@1"} << "--gas:";
    }
    void badOptionsExitTwo() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, complaint);
        QTemporaryDir config;
        const Run run = runToEnd(arguments, config.path());
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(complaint), qPrintable(run.err));
        QVERIFY(run.err.contains("--help"));
        QVERIFY(run.out.isEmpty());
        QVERIFY(!QDir(config.path() + "/gasbench/ports").exists());
    }

    void linksThePortAndRemovesTheLinkWhenStopped_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void linksThePortAndRemovesTheLinkWhenStopped() {
        QFETCH(int, signal);
        SimProcess sim;
        QVERIFY(sim.start({"--port", "7"}));
        const QString link = sim.portFolder() + "/COM7";
        QCOMPARE(QFileInfo(link).symLinkTarget(), sim.device);
        // stop() gives -1 for a process that died from the signal, so 0 shows that the module
        // caught it and exited normally.
        QCOMPARE(sim.stop(signal), 0);
        // Asks for the link itself, since exists() follows links and would also be false for one
        // left behind pointing to a vanished device.
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    void replacesALinkThatPointsNowhere() {
        SimProcess sim;
        QVERIFY(QDir().mkpath(sim.portFolder()));
        // The dangling link has to be there before the module starts. With no --port given, the
        // module uses COM1.
        QVERIFY(QFile::link("/dev/no-such-adapter", sim.portFolder() + "/COM1"));
        QVERIFY(sim.start({}));
        QCOMPARE(QFileInfo(sim.portFolder() + "/COM1").symLinkTarget(), sim.device);
    }

    void leavesALinkToAnAdapterAlone() {
        QTemporaryDir config;
        const QString folder = config.path() + "/gasbench/ports";
        QVERIFY(QDir().mkpath(folder));
        // /dev/null exists, so unlike the dangling link above this one must be kept, and the run
        // ends with 1, not the 2 of a bad option.
        QVERIFY(QFile::link("/dev/null", folder + "/COM2"));
        const Run run = runToEnd({"--port", "2"}, config.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("already links to /dev/null"), qPrintable(run.err));
        QCOMPARE(QFileInfo(folder + "/COM2").symLinkTarget(), QString("/dev/null"));
    }

    void answersAtItsSpeed_data() {
        QTest::addColumn<int>("baud");
        QTest::newRow("2400") << 2400;
        QTest::newRow("9600") << 9600;
        QTest::newRow("19200") << 19200;
        QTest::newRow("115200") << 115200;
    }
    void answersAtItsSpeed() {
        QFETCH(int, baud);
        SimProcess sim;
        QVERIFY(sim.start({"--baud", QString::number(baud)}));
        RawLine line;
        QVERIFY(line.open(sim.device, baud));
        // Taken before sending, so the measured time also includes the request and any delay
        // before the reply. It can only exceed the reply's own line time, which keeps the lower
        // bound below valid on a slow machine.
        const auto sent = std::chrono::steady_clock::now();
        QVERIFY(line.send(kRead));
        const Bytes reply = line.receive(25, 3000);
        const auto took = std::chrono::steady_clock::now() - sent;
        QCOMPARE(reply.size(), std::size_t(25));
        QCOMPARE(int(reply[0]), 1);
        QVERIFY(endsWithCrc(reply));
        // Paced: the reply cannot be there before its bytes' time on the line.
        QVERIFY(took >= std::chrono::microseconds(sim::lineTimeUs(25, baud)));
    }

    void silentAtAnotherSpeed_data() {
        QTest::addColumn<int>("module");
        QTest::addColumn<int>("tool");
        QTest::newRow("module 9600, tool 19200") << 9600 << 19200;
        QTest::newRow("module 19200, tool 9600") << 19200 << 9600;
        QTest::newRow("module 9600, tool 4800") << 9600 << 4800;
    }
    void silentAtAnotherSpeed() {
        QFETCH(int, module);
        QFETCH(int, tool);
        SimProcess sim;
        QVERIFY(sim.start({"--baud", QString::number(module)}));
        {
            // The inner block closes this descriptor before the device is opened again at the
            // module's speed. A pseudo-terminal passes bytes whatever its speed setting, so the
            // silence has to come from the module.
            RawLine line;
            QVERIFY(line.open(sim.device, tool));
            QVERIFY(line.send(kRead));
            QVERIFY(line.receive(1, 400).empty());
        }
        // Set to the module's speed, the same request is answered.
        RawLine line;
        QVERIFY(line.open(sim.device, module));
        QVERIFY(line.send(kRead));
        QCOMPARE(line.receive(25, 3000).size(), std::size_t(25));
    }

    void survivesTheToolClosingTheDevice() {
        SimProcess sim;
        QVERIFY(sim.start({}));
        for (int round = 0; round < 3; ++round) {
            // Destroyed at the end of each round, which closes the device, so the module has to
            // live through a hang-up and serve the next opening.
            RawLine line;
            QVERIFY(line.open(sim.device, 9600));
            QVERIFY(line.send(kRead));
            QCOMPARE(line.receive(25, 3000).size(), std::size_t(25));
        }
        QCOMPARE(sim.stop(), 0);
    }

    void dropsAPartialRequestAfterASilence() {
        SimProcess sim;
        QVERIFY(sim.start({}));
        RawLine line;
        QVERIFY(line.open(sim.device, 9600));
        // Five of the eight bytes. If they were kept, the full request after the pause would be
        // read from the wrong place and go unanswered.
        QVERIFY(line.send(Bytes(kRead.begin(), kRead.begin() + 5)));
        QTest::qSleep(50);  // far more than three and a half characters
        QVERIFY(line.send(kRead));
        const Bytes reply = line.receive(25, 3000);
        QCOMPARE(reply.size(), std::size_t(25));
        QVERIFY(endsWithCrc(reply));
    }

    void lateReplyComesLate() {
        SimProcess sim;
        QVERIFY(sim.start({"--late", "1", "--late-ms", "600"}));
        RawLine line;
        QVERIFY(line.open(sim.device, 9600));
        QVERIFY(line.send(kRead));
        // The 300 ms wait ends well inside the 600 ms delay, so nothing may have come yet. The
        // second wait then collects the whole reply.
        QVERIFY(line.receive(1, 300).empty());
        QCOMPARE(line.receive(25, 5000).size(), std::size_t(25));
    }

    void signalsSwitchFaults() {
        SimProcess sim;
        QVERIFY(sim.start({}));
        RawLine line;
        QVERIFY(line.open(sim.device, 9600));

        sim.signal(SIGUSR1);
        // Signals arrive asynchronously, so the request waits until the module has reported the
        // switch. Sent earlier, it could still be answered under the old setting.
        QVERIFY(saysOnError(sim, "damage every reply on"));
        QVERIFY(line.send(kRead));
        Bytes reply = line.receive(25, 3000);
        QCOMPARE(reply.size(), std::size_t(25));
        // Damage keeps the length at 25 bytes and shows in the CRC check alone.
        QVERIFY(!endsWithCrc(reply));

        sim.signal(SIGUSR1);
        QVERIFY(saysOnError(sim, "damage every reply off"));
        QVERIFY(line.send(kRead));
        QVERIFY(endsWithCrc(line.receive(25, 3000)));

        sim.signal(SIGUSR2);
        QVERIFY(saysOnError(sim, "answer nothing on"));
        QVERIFY(line.send(kRead));
        QVERIFY(line.receive(1, 400).empty());

        sim.signal(SIGUSR2);
        QVERIFY(saysOnError(sim, "answer nothing off"));
        QVERIFY(line.send(kRead));
        QCOMPARE(line.receive(25, 3000).size(), std::size_t(25));
        QCOMPARE(sim.stop(), 0);
    }

    // A --damage given at start-up is what the switch returns to.
    void switchReturnsToTheStartingFaults() {
        SimProcess sim;
        QVERIFY(sim.start({"--no-reply", "1"}));
        RawLine line;
        QVERIFY(line.open(sim.device, 9600));
        sim.signal(SIGUSR2);
        QVERIFY(saysOnError(sim, "answer nothing on"));
        sim.signal(SIGUSR2);
        QVERIFY(saysOnError(sim, "answer nothing off"));
        QVERIFY(line.send(kRead));
        // Still silent after "off", because the module was started with --no-reply 1. Had the
        // switch cleared the fault instead, 25 bytes would arrive here.
        QVERIFY(line.receive(1, 400).empty());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(SimProgramTest)
#include "sim_program_test.moc"
