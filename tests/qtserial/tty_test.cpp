/*
 * Tries the tty helpers directly on the slave end of a pseudo-terminal, without a Qt port in
 * between. They turn rates into termios speeds and back, set how many bytes wake a reader, count
 * the bytes that wait and tell whether a device is gone. Checks on bytes just sent use
 * QTRY_COMPARE where the bytes may still be crossing from the master.
 */
#include <QTest>

#include <termios.h>

#include <optional>

#include "pseudo_terminal.h"
#include "qtserial/tty.h"
#include "serial/line_settings.h"

class TtyTest : public QObject {
    Q_OBJECT

private slots:
    // Every rate of the line reaches the other end of a pseudo-terminal as
    // itself, and reads back as itself.
    void eachRateOfTheLine() {
        for (const LineRate& rate : kLineRates) {
            const std::optional<speed_t> speed = tty::speedOfBaud(rate.baud);
            QVERIFY(speed);
            QCOMPARE(tty::baudOfSpeed(*speed), rate.baud);
            PseudoTerminal pty;
            QVERIFY(pty.valid());
            QVERIFY(pty.setBaud(rate.baud));
            QCOMPARE(pty.baudSeen(), rate.baud);
        }
    }

    void speedsOfOtherRates_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("speed");
        QTest::newRow("1200") << 1200 << int(B1200);
        QTest::newRow("230400") << 230400 << int(B230400);
        QTest::newRow("0 (hang up)") << 0 << int(B0);
    }
    // termios knows these rates, yet they are refused in both directions. B0 matters most, since
    // setting it asks the terminal to hang up.
    void speedsOfOtherRates() {
        QFETCH(int, baud);
        QFETCH(int, speed);
        QVERIFY(!tty::speedOfBaud(baud));
        QVERIFY(!tty::baudOfSpeed(speed_t(speed)));
        PseudoTerminal pty;
        QVERIFY(pty.valid());
        QVERIFY(!pty.setBaud(baud));
    }

    void wakeUpCount_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("taken");
        QTest::newRow("0: at once") << 0 << true;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("a ten-register reply") << 25 << true;
        QTest::newRow("the most VMIN holds") << tty::kMostWakeUpBytes << true;
        QTest::newRow("one more") << tty::kMostWakeUpBytes + 1 << false;
        QTest::newRow("negative") << -1 << false;
    }
    // VMIN is a single byte, so a count too large for it has to be refused and not cut down. The
    // test starts from 7, which no row uses: after a refusal, 7 must still be there. VTIME stays
    // 0, so no timer ends a wait early.
    void wakeUpCount() {
        QFETCH(int, bytes);
        QFETCH(bool, taken);
        PseudoTerminal pty;
        QVERIFY(pty.valid());
        QVERIFY(tty::setWakeUpAt(pty.slaveFd(), 7));
        QCOMPARE(tty::setWakeUpAt(pty.slaveFd(), bytes), taken);
        termios line{};
        QVERIFY(tcgetattr(pty.slaveFd(), &line) == 0);
        QCOMPARE(int(line.c_cc[VMIN]), taken ? bytes : 7);
        QCOMPARE(int(line.c_cc[VTIME]), 0);
    }

    // Below VMIN the device is not readable, yet says how much it holds.
    void bytesWaitingBelowTheWakeUp() {
        PseudoTerminal pty;
        QVERIFY(pty.valid());
        QVERIFY(pty.makeRaw());
        QVERIFY(tty::setWakeUpAt(pty.slaveFd(), 5));
        QCOMPARE(tty::bytesWaiting(pty.slaveFd()), 0);
        QVERIFY(pty.send("abc"));
        QTRY_COMPARE(tty::bytesWaiting(pty.slaveFd()), 3);
        QVERIFY(pty.send("de"));
        QTRY_COMPARE(tty::bytesWaiting(pty.slaveFd()), 5);
        QVERIFY(pty.slaveHasInput());
        QVERIFY(!tty::bytesWaiting(-1));
    }

    // Right after a write on the master the bytes may still be on their way
    // to the slave: the tests' helper never calls that "nothing waiting".
    void waitingOnSlaveIsNeverNothingForUnreadBytes() {
        PseudoTerminal pty;
        QVERIFY(pty.valid());
        QVERIFY(pty.makeRaw());
        // Repeated because the delay it looks for shows only now and then. Reading the byte back
        // empties the slave for the next pass. An empty optional passes, as it does not claim that
        // nothing waits.
        for (int sent = 0; sent < 200; ++sent) {
            QVERIFY(pty.send("x"));
            QCOMPARE_NE(pty.waitingOnSlave(), std::optional<int>(0));
            char byte = 0;
            QCOMPARE(::read(pty.slaveFd(), &byte, 1), ssize_t(1));
        }
    }

    // Bytes were sent and not read before the master closes; they must not make the device look
    // present.
    void goneWhenTheOtherEndCloses() {
        PseudoTerminal pty;
        QVERIFY(pty.valid());
        QVERIFY(pty.makeRaw());
        QVERIFY(pty.send("still here"));
        QVERIFY(!tty::deviceGone(pty.slaveFd(), pty.path()));
        pty.closeMaster();
        QVERIFY(tty::deviceGone(pty.slaveFd(), pty.path()));
    }

    void goneWhenTheDescriptorIsNoLongerOpen() {
        PseudoTerminal pty;
        QVERIFY(pty.valid());
        // Number and path are taken before close(), so that the check gets what a caller would
        // still hold afterwards.
        const int fd = pty.slaveFd();
        const std::string path = pty.path();
        pty.close();
        QVERIFY(tty::deviceGone(fd, path));
    }
};

QTEST_GUILESS_MAIN(TtyTest)
#include "tty_test.moc"
