/*
 * Starts the simulator as a process and talks to it through the command-line master mbpoll,
 * judging the result by mbpoll's exit code and printed text. Each test starts its own simulator,
 * takes the device name from it and runs mbpoll once per request, so whatever a write changed must
 * be seen by a later, separate run. The helpers build the argument list and turn the printed lines
 * back into a map from register to value. The simulator has to be started before its device name
 * is used.
 */
#include <QtTest>

#include <QRegularExpression>

#include <cstdlib>

#include "sim/module.h"
#include "sim_process.h"

namespace {

// The exit code stays -1 unless mbpoll ended by itself, so a run that was killed or crashed cannot
// pass for success.
struct Poll {
    int exitCode = -1;
    QString out;
};

// mbpoll, an independent Modbus master, once against `device` at `baud`,
// registers numbered from 0.
// Values to write, if any, follow the device.
Poll mbpoll(const QString& device, int baud, const QStringList& options,
            const QStringList& values = {}) {
    // The caller's options come after these defaults, so a later -t 0 replaces -t 4 and turns the
    // request from holding registers to coils. The -1 polls once instead of repeating, and -0
    // numbers registers from 0.
    const QStringList arguments = QStringList{"-m", "rtu",  "-b", QString::number(baud),
                                              "-P", "none", "-d", "8",
                                              "-s", "1",    "-t", "4",
                                              "-0", "-1",   "-o", "0.5"} +
                                  options + QStringList{device} + values;
    QProcess process;
    // Error messages go to the same text as the values, because the tests search it for both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(MBPOLL, arguments);
    Poll poll;
    if (!process.waitForFinished(15000)) {
        process.kill();
        // Collects the killed process before the QProcess object goes out of scope.
        process.waitForFinished();
        return poll;
    }
    poll.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    poll.out = QString::fromUtf8(process.readAll());
    return poll;
}

Poll readRegisters(const QString& device, int baud, int start, int count) {
    return mbpoll(device, baud,
                  {"-a", "1", "-r", QString::number(start), "-c", QString::number(count)});
}

Poll writeRegister(const QString& device, int baud, int reg, int value) {
    return mbpoll(device, baud, {"-a", "1", "-r", QString::number(reg)}, {QString::number(value)});
}

// The values mbpoll printed, as "[register]: value" lines.
QMap<int, int> valuesOf(const QString& out) {
    QMap<int, int> values;
    // Multiline mode lets ^ and $ match at each printed line, so headings and statistics around
    // the values are skipped.
    static const QRegularExpression line(R"(^\[(\d+)\]:\s+(-?\d+)\s*$)",
                                         QRegularExpression::MultilineOption);
    for (auto match = line.globalMatch(out); match.hasNext();) {
        const auto m = match.next();
        values[m.captured(1).toInt()] = m.captured(2).toInt();
    }
    return values;
}

}  // namespace

class SimMbpollTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Without this check a missing program would show up as a puzzling -1 in each test.
        QVERIFY2(QFileInfo(MBPOLL).isExecutable(),
                 "mbpoll is not installed: run scripts/install-deps.sh");
    }

    void readsAndWrites_data() {
        QTest::addColumn<int>("baud");
        QTest::newRow("9600") << 9600;
        QTest::newRow("19200") << 19200;
    }
    void readsAndWrites() {
        QFETCH(int, baud);
        SimProcess sim;
        QVERIFY(sim.start({"--baud", QString::number(baud), "--seed", "5"}));

        const Poll read = readRegisters(sim.device, baud, 0, 10);
        QVERIFY2(read.exitCode == 0, qPrintable(read.out));
        const QMap<int, int> values = valuesOf(read.out);
        // QMap returns its keys in ascending order, so this one comparison finds both missing and
        // surplus registers.
        QCOMPARE(values.keys(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        // Registers 2 to 9; 0 and 1 are the live reading, checked below.
        const QList<int> preset{10000, 5813, 12000, 0, 10000, 1000, 2, 0};
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(values[2 + i], preset[i]);
        }
        // Concentration inside the range, voltage on the line from 5813 to
        // 12000 that the range spans.
        QVERIFY(values[0] >= 0 && values[0] <= 10000);
        // A concentration of 5000 gives 5813 + 5000 * 6187 / 10000 = 8906.5, and the tolerance of
        // 0.5 admits rounding either way.
        const double voltage = 5813 + values[0] * (12000.0 - 5813.0) / 10000.0;
        QVERIFY2(std::abs(values[1] - voltage) <= 0.5, qPrintable(read.out));

        // The value is written at register 0x0A01 but read back at register 2.
        const Poll write = writeRegister(sim.device, baud, 0x0A01, 4321);
        QVERIFY2(write.exitCode == 0, qPrintable(write.out));
        QVERIFY(write.out.contains("Written 1 references"));

        const Poll back = readRegisters(sim.device, baud, 2, 1);
        QVERIFY2(back.exitCode == 0, qPrintable(back.out));
        // The default of -1 makes an unprinted register fail the comparison.
        QCOMPARE(valuesOf(back.out).value(2, -1), 4321);
    }

    void exceptionIsUnderstood() {
        SimProcess sim;
        QVERIFY(sim.start({}));
        const Poll read = readRegisters(sim.device, 9600, 256, 10);
        QVERIFY(read.exitCode != 0);
        QVERIFY2(read.out.contains("Illegal data address"), qPrintable(read.out));
    }

    // The relay board's coils through another master: a coil opened and
    // read back, a second one refused while it is open, anything but coils
    // refused.
    void relayBoardCoils() {
        SimProcess sim;
        QVERIFY(sim.start({"--valves", "100", "--channel", "1=5000", "--channel", "2=0"}));
        const QStringList coils{"-a", "100", "-t", "0"};
        const Poll open = mbpoll(sim.device, 9600, coils + QStringList{"-r", "1"}, {"1"});
        QVERIFY2(open.exitCode == 0, qPrintable(open.out));
        QVERIFY(open.out.contains("Written 1 references"));

        const Poll read = mbpoll(sim.device, 9600, coils + QStringList{"-r", "0", "-c", "16"});
        QVERIFY2(read.exitCode == 0, qPrintable(read.out));
        QMap<int, int> expected;
        for (int coil = 0; coil < 16; ++coil) {
            expected[coil] = coil == 1 ? 1 : 0;
        }
        QCOMPARE(valuesOf(read.out), expected);

        // Coil 1 is still open here, which is the reason for the refusal; the order of these steps
        // matters.
        const Poll second = mbpoll(sim.device, 9600, coils + QStringList{"-r", "2"}, {"1"});
        QVERIFY(second.exitCode != 0);
        QVERIFY2(second.out.contains("Illegal data value"), qPrintable(second.out));

        // Without -t 0 this asks for a holding register, which the board does not serve.
        const Poll registers = mbpoll(sim.device, 9600, {"-a", "100", "-r", "0"});
        QVERIFY(registers.exitCode != 0);
        QVERIFY2(registers.out.contains("Illegal function"), qPrintable(registers.out));

        const Poll closed = mbpoll(sim.device, 9600, coils + QStringList{"-r", "1"}, {"0"});
        QVERIFY2(closed.exitCode == 0, qPrintable(closed.out));
        // Coil 2 reads 0 as well: the refused write was not kept for later.
        const Poll after = mbpoll(sim.device, 9600, coils + QStringList{"-r", "1", "-c", "2"});
        QCOMPARE(valuesOf(after.out), (QMap<int, int>{{1, 0}, {2, 0}}));
    }

    void readsNothingAtAnotherSpeed_data() {
        QTest::addColumn<int>("module");
        QTest::addColumn<int>("master");
        QTest::newRow("module 9600, mbpoll 19200") << 9600 << 19200;
        QTest::newRow("module 19200, mbpoll 9600") << 19200 << 9600;
    }
    void readsNothingAtAnotherSpeed() {
        QFETCH(int, module);
        QFETCH(int, master);
        SimProcess sim;
        QVERIFY(sim.start({"--baud", QString::number(module)}));
        const Poll read = readRegisters(sim.device, master, 0, 10);
        QVERIFY(read.exitCode != 0);
        // The mismatch must end in silence, not in an exception reply or in values read wrongly.
        QVERIFY2(read.out.contains("timed out"), qPrintable(read.out));
        QVERIFY(valuesOf(read.out).isEmpty());
    }
};

QTEST_GUILESS_MAIN(SimMbpollTest)
#include "sim_mbpoll_test.moc"
