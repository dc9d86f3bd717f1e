/*
 * Steps through the polling cycle by hand: the tests call startPolling, pollTick and the reply in
 * turn, so none has to wait for a timer. PortReady is the gate: a tick sends while it is true, a
 * closed port or a refused field clears it, and startPolling or choosePort sets it again. The
 * timer itself stays enabled meanwhile, so held ticks keep coming and do nothing visible.
 * lblCounter counts the cycles and RecvCount, shown in lblErrCounter, the replies; startPolling
 * puts both at 1, and they stay equal as long as each request is answered.
 */
#include <QtTest>

#include <cstdint>
#include <string>
#include <vector>

#include "handlers/polling.h"
#include "handlers/port_handlers.h"
#include "handlers/reply_handler.h"
#include "modbus/crc16.h"
#include "window_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const char* const kClosedPort = "打开串口出错，请确定串口是否已被占用";
// Apart from the lower bound they name, 100 here and 50 in the next, the two texts are alike. That
// number tells the rows which check refused the entry.
const char* const kIntervalNotNumber = "你输入的定时时长格式有误，应该为数字，值范围为100-60000!";
const char* const kIntervalRange = "你输入的定时时长格式有误，应该为数字，值范围为50-60000!";

// The window after start-up with its port open and replies handled, as the
// window wires them.
struct PollingFixture : WindowFixture {
    PollingFixture() {
        // The callback keeps a pointer to this fixture, so a fixture must not be copied or moved:
        // the copy's port would still call into the old window.
        port.setOnComm([this] { handleReply(w); });
        port.open();
        // Opening the port is logged too. Clearing the log afterwards lets the tests expect an
        // empty list when a handler leaves the port alone.
        port.calls.clear();
        Form& f = w.form;
        // These four fields form a valid request for two registers from station 1, and answer(2)
        // is the reply that fits it. A test then has to spoil just the field it is about.
        f.txtStationID = "1";
        f.txtFunID = "3";
        f.txtStartID = "0";
        f.txtDataLength = "2";
        f.txtValue[8] = "0";
        f.PortReady = true;
    }

    // The module answers the last request with registers 100, 200, ...
    void answer(int registers) {
        // For two registers the reply is 01 03 04 00 64 00 C8 and the CRC, nine bytes in all. Call
        // it with at most two: a third value would be 300, which a single byte cannot hold.
        Bytes reply{0x01, 0x03, std::uint8_t(2 * registers)};
        for (int k = 0; k < registers; ++k) {
            reply.push_back(0);
            reply.push_back(std::uint8_t(100 * (k + 1)));
        }
        // The CRC covers the bytes gathered so far, so it has to be computed before its own two
        // bytes are appended, low byte first.
        const std::uint16_t crc = crc16Modbus(reply);
        reply.push_back(std::uint8_t(crc & 0xFF));
        reply.push_back(std::uint8_t(crc >> 8));
        port.deliver(reply);
    }
};

}  // namespace

class PollingTest : public QObject {
    Q_OBJECT

private slots:
    // The range test takes the integer part, the interval the rounded value.
    void start_data() {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<int>("milliseconds");  // 0: refused
        QTest::addColumn<QString>("message");
        QTest::newRow("50") << "50" << 50 << "";
        QTest::newRow("60000") << "60000" << 60000 << "";
        QTest::newRow("1000") << "1000" << 1000 << "";
        // The integer part 60000 passes the range test, and the full value then rounds to 60001,
        // so the interval may lie one above the bound.
        QTest::newRow("60000.9 rounds above the bound") << "60000.9" << 60001 << "";
        QTest::newRow("60000.6 rounds above the bound") << "60000.6" << 60001 << "";
        QTest::newRow("50.5 rounds to even 50") << "50.5" << 50 << "";
        QTest::newRow("51.5 rounds to even 52") << "51.5" << 52 << "";
        QTest::newRow("blanks and exponent") << " 1e3 " << 1000 << "";
        QTest::newRow("49") << "49" << 0 << kIntervalRange;
        // Rounding would give 50, but the range test sees the integer part 49 and refuses.
        QTest::newRow("49.9") << "49.9" << 0 << kIntervalRange;
        QTest::newRow("60001") << "60001" << 0 << kIntervalRange;
        QTest::newRow("negative") << "-100" << 0 << kIntervalRange;
        QTest::newRow("huge") << "1e300" << 0 << kIntervalRange;
        QTest::newRow("empty") << "" << 0 << kIntervalNotNumber;
        QTest::newRow("letters") << "1s" << 0 << kIntervalNotNumber;
    }
    void start() {
        QFETCH(QString, interval);
        QFETCH(int, milliseconds);
        QFETCH(QString, message);
        PollingFixture fx;
        Form& f = fx.w.form;
        f.txtTimerSet = interval.toStdString();
        f.lblCounter = "40";
        f.lblErrCounter = "38";
        f.RecvCount = 38;
        // Starting from false shows who opens the gate: an accepted interval sets PortReady, while
        // a refused one must leave it false.
        f.PortReady = false;

        startPolling(fx.w);

        // The counters start over whether or not the interval is taken.
        QCOMPARE(f.lblCounter, std::string("1"));
        QCOMPARE(f.lblErrCounter, std::string("1"));
        QCOMPARE(f.RecvCount, 1);
        if (milliseconds > 0) {
            QVERIFY(fx.dialogs.shown.empty());
            QCOMPARE(f.Timer2Interval, milliseconds);
            QVERIFY(f.Timer2Enabled);
            QVERIFY(f.PortReady);
        } else {
            QCOMPARE(fx.dialogs.texts(), std::vector<std::string>{message.toStdString()});
            // 0 is the value before the call, so a refused entry has not reached the timer.
            QCOMPARE(f.Timer2Interval, 0);
            QVERIFY(!f.Timer2Enabled);
            QVERIFY(!f.PortReady);
        }
        // Starting never touches the port.
        QVERIFY(fx.port.calls.empty());
    }

    void refusedRestartKeepsPolling() {
        PollingFixture fx;
        Form& f = fx.w.form;
        f.txtTimerSet = "200";
        startPolling(fx.w);
        pollTick(fx.w);
        fx.answer(2);
        // 10 is a number but below 50. The refusal keeps the running interval of 200 and the
        // enabled timer, yet the counters, at 2 after the answered tick, go back to 1.
        f.txtTimerSet = "10";

        startPolling(fx.w);

        QCOMPARE(fx.dialogs.texts(), std::vector<std::string>{kIntervalRange});
        QCOMPARE(f.Timer2Interval, 200);
        QVERIFY(f.Timer2Enabled);
        QCOMPARE(f.lblCounter, std::string("1"));
        QCOMPARE(f.lblErrCounter, std::string("1"));
    }

    void stopOnlyDisablesTheTimer() {
        PollingFixture fx;
        Form& f = fx.w.form;
        startPolling(fx.w);
        pollTick(fx.w);
        // A copy, not a reference, so that it can show whether stopPolling added a call of its
        // own.
        const std::vector<std::string> callsBefore = fx.port.calls;

        stopPolling(fx.w);

        QVERIFY(!f.Timer2Enabled);
        QCOMPARE(f.Timer2Interval, 1000);
        QVERIFY(f.PortReady);
        QCOMPARE(f.lblCounter, std::string("2"));
        // Yellow is the light of a request still waiting for its reply. Stopping does not cancel
        // that request, so the light stays as it is.
        QCOMPARE(f.light, StatusLight::Yellow);
        QCOMPARE(fx.port.calls, callsBefore);

        // A reply that comes after the stop is still decoded.
        fx.answer(2);
        QCOMPARE(f.txtValue[0], std::string("100"));
        QCOMPARE(f.txtValue[1], std::string("200"));
        QCOMPARE(f.light, StatusLight::Green);
    }

    // Each answered tick keeps both counts in step.
    void answeredTicksKeepCountsEqual() {
        PollingFixture fx;
        Form& f = fx.w.form;
        startPolling(fx.w);
        // The count starts at 2 because startPolling has already put both counters at 1. Four
        // ticks therefore end at 5 with four frames sent.
        for (int tick = 2; tick <= 5; ++tick) {
            pollTick(fx.w);
            fx.answer(2);
            QCOMPARE(f.lblCounter, std::to_string(tick));
            QCOMPARE(f.lblErrCounter, std::to_string(tick));
        }
        QCOMPARE(fx.port.written.size(), std::size_t(4));
        QCOMPARE(f.light, StatusLight::Green);
    }

    void tickReplacesAnUnreadableDataLength_data() {
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("threshold");
        // The threshold equals the length of the whole reply, 5 + 2 * registers: station,
        // function, byte count and two CRC bytes around the data. One register gives 7 and three
        // give 11.
        QTest::newRow("letters") << "abc"
                                 << "1" << 7;
        QTest::newRow("empty") << ""
                               << "1" << 7;
        QTest::newRow("a number stays") << "3"
                                        << "3" << 11;
    }
    void tickReplacesAnUnreadableDataLength() {
        QFETCH(QString, length);
        QFETCH(QString, after);
        QFETCH(int, threshold);
        PollingFixture fx;
        fx.w.form.txtDataLength = length.toStdString();

        pollTick(fx.w);

        QCOMPARE(QString::fromStdString(fx.w.form.txtDataLength), after);
        QCOMPARE(int(fx.port.rThreshold()), threshold);
        QVERIFY(fx.dialogs.shown.empty());
    }

    // After 65535 cycles both counts start over together, so the read that
    // follows is sent and the counts stay equal.
    void cycleCountWrap_data() {
        QTest::addColumn<QString>("cycles");
        QTest::addColumn<int>("received");
        QTest::addColumn<QString>("cyclesAfterTick");
        QTest::addColumn<QString>("receivedAfterReply");
        // The bound is tested before the tick adds its own cycle. 65535 is not above it and
        // becomes 65536; 65536 is, so both counts drop to 0 and the request makes it 1.
        QTest::newRow("65535 does not wrap") << "65535" << 65535 << "65536"
                                             << "65536";
        QTest::newRow("65536 wraps") << "65536" << 65536 << "1"
                                     << "1";
        // The cycle count is read from the label's text, so it can be larger than an int; it must
        // wrap all the same.
        QTest::newRow("far past the bound wraps") << "1e12" << 2000000000 << "1"
                                                  << "1";
        QTest::newRow("received behind wraps too") << "70000" << 69990 << "1"
                                                   << "1";
    }
    void cycleCountWrap() {
        QFETCH(QString, cycles);
        QFETCH(int, received);
        QFETCH(QString, cyclesAfterTick);
        QFETCH(QString, receivedAfterReply);
        PollingFixture fx;
        Form& f = fx.w.form;
        f.lblCounter = cycles.toStdString();
        // RecvCount is the number and lblErrCounter its text, so the test sets both to keep them
        // in agreement.
        f.RecvCount = received;
        f.lblErrCounter = std::to_string(received);

        pollTick(fx.w);
        // Looked at before the reply arrives, because the cycle is counted when the request goes
        // out and the reply only when it comes in.
        QCOMPARE(QString::fromStdString(f.lblCounter), cyclesAfterTick);
        QCOMPARE(fx.port.written.size(), std::size_t(1));

        fx.answer(2);
        QCOMPARE(QString::fromStdString(f.lblErrCounter), receivedAfterReply);
        QCOMPARE(f.lblCounter, f.lblErrCounter);

        // And the next tick is sent as well.
        pollTick(fx.w);
        QCOMPARE(fx.port.written.size(), std::size_t(2));
    }

    // The wrap also happens on a held tick, which sends nothing.
    void wrapWhileHeld() {
        PollingFixture fx;
        Form& f = fx.w.form;
        f.PortReady = false;
        f.lblCounter = "65536";
        f.RecvCount = 65536;
        f.lblErrCounter = "65536";

        pollTick(fx.w);

        // 0 and not 1: the wrap resets the counts, but a held tick sends no request that would add
        // to them.
        QCOMPARE(f.lblCounter, std::string("0"));
        QCOMPARE(f.lblErrCounter, std::string("0"));
        QCOMPARE(f.RecvCount, 0);
        QVERIFY(fx.port.calls.empty());
    }

    // A closed port is reported once; later ticks are silent until polling is
    // started again. Opening the port by itself does not resume sending.
    void closedPortHoldsPolling() {
        PollingFixture fx;
        Form& f = fx.w.form;
        fx.port.close();
        startPolling(fx.w);

        pollTick(fx.w);
        QCOMPARE(fx.dialogs.texts(), std::vector<std::string>{kClosedPort});
        QCOMPARE(f.light, StatusLight::Red);
        QVERIFY(!f.PortReady);
        // The failed tick has counted as a cycle, from 1 to 2, although nothing went out. The held
        // ticks after it do not count.
        QCOMPARE(f.lblCounter, std::string("2"));

        fx.port.open();
        // Opening adds to the log, which has to be empty for the check that the next two ticks
        // leave the port alone.
        fx.port.calls.clear();
        pollTick(fx.w);
        pollTick(fx.w);
        QCOMPARE(fx.dialogs.shown.size(), std::size_t(1));
        QCOMPARE(f.lblCounter, std::string("2"));
        QVERIFY(fx.port.calls.empty());
        QVERIFY(f.Timer2Enabled);

        // Starting sets PortReady again, and with the port now open the next tick sends.
        startPolling(fx.w);
        pollTick(fx.w);
        QCOMPARE(fx.port.written.size(), std::size_t(1));
        QCOMPARE(f.light, StatusLight::Yellow);
    }

    // A field the read refuses shows its message once, then polling holds
    // instead of raising the box again at every tick.
    void refusedFieldHoldsPolling_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("station letters") << "station"
                                         << "a" << QString::fromUtf8("你输入的设备地址格式有误!");
        QTest::newRow("station 300") << "station"
                                     << "300" << QString::fromUtf8("你输入的设备地址格式有误!");
        QTest::newRow("function letters") << "function"
                                          << "f" << QString::fromUtf8("你输入的功能码格式有误!");
        QTest::newRow("start 256") << "start"
                                   << "256" << QString::fromUtf8("你输入的起始地址格式有误!");
        QTest::newRow("length 11")
            << "length"
            << "11" << QString::fromUtf8("你输入的数据长度格式有误,正确的值应该为1-9!");
    }
    void refusedFieldHoldsPolling() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        PollingFixture fx;
        Form& f = fx.w.form;
        // It must be a reference, so that writing to target changes the form's own field. Any name
        // other than the first three falls through to the data length, so a mistyped name in a row
        // would test that field instead.
        std::string& target = field == "station"    ? f.txtStationID
                              : field == "function" ? f.txtFunID
                              : field == "start"    ? f.txtStartID
                                                    : f.txtDataLength;
        startPolling(fx.w);
        const std::string good = target;
        target = text.toStdString();

        // The first tick shows the message and clears PortReady; the other two would show it again
        // if the gate did not hold them.
        for (int tick = 0; tick < 3; ++tick) {
            pollTick(fx.w);
        }
        QCOMPARE(fx.dialogs.texts(), std::vector<std::string>{message.toStdString()});
        QVERIFY(!f.PortReady);
        QVERIFY(f.Timer2Enabled);
        QVERIFY(fx.port.calls.empty());
        // Unlike a tick on a closed port, a tick refused for its field does not count as a cycle.
        QCOMPARE(f.lblCounter, std::string("1"));

        // Mending the field alone does not resume; "循环" does.
        target = good;
        pollTick(fx.w);
        QVERIFY(fx.port.written.empty());
        startPolling(fx.w);
        pollTick(fx.w);
        QCOMPARE(fx.port.written.size(), std::size_t(1));
        // Still the one message from the first tick: restarting with the mended field raises no
        // other.
        QCOMPARE(fx.dialogs.shown.size(), std::size_t(1));
    }

    // Choosing a port also resumes held polling.
    void portSelectionResumesHeldPolling() {
        PollingFixture fx;
        Form& f = fx.w.form;
        startPolling(fx.w);
        f.txtStationID = "x";
        pollTick(fx.w);
        QVERIFY(!f.PortReady);
        // The field is mended before choosePort, since otherwise the next tick would be refused
        // again and close the gate.
        f.txtStationID = "1";
        f.CommRate = 9600;
        f.Combo1.listIndex = 0;

        choosePort(fx.w);
        pollTick(fx.w);

        QVERIFY(f.PortReady);
        // One frame in all: the first tick was refused and sent nothing, so this one belongs to
        // the tick after choosePort.
        QCOMPARE(fx.port.written.size(), std::size_t(1));
    }

    // A tick that comes before the reply is complete starts over: the bytes
    // received so far are dropped and only the new reply is decoded.
    void shortIntervalDropsTheUnfinishedReply() {
        PollingFixture fx;
        Form& f = fx.w.form;
        startPolling(fx.w);
        pollTick(fx.w);
        // Four of the nine bytes of the reply. That is below the threshold for two registers, so
        // nothing is decoded and RecvCount stays at 1.
        fx.port.deliver({0x01, 0x03, 0x04, 0x00});
        QCOMPARE(f.RecvCount, 1);

        pollTick(fx.w);
        // The tick has to empty the buffer, or the four old bytes would stand in front of the next
        // reply and shift its registers.
        QVERIFY(fx.port.buffer().empty());
        fx.answer(2);

        QCOMPARE(f.RecvCount, 2);
        QCOMPARE(f.txtValue[1], std::string("200"));
        QCOMPARE(f.light, StatusLight::Green);
        // Two requests but one complete reply: the cycles are at 3 and the replies at 2, so a
        // dropped reply shows as a gap between the counts.
        QCOMPARE(f.lblCounter, std::string("3"));
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The moc include has to follow
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(PollingTest)
#include "polling_test.moc"
