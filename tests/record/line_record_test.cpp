#include <QtTest>

#include <chrono>
#include <cstdint>
#include <vector>

#include "fake_clock.h"
#include "handlers/register_read.h"
#include "handlers/reply_handler.h"
#include "modbus/crc16.h"
#include "record/line_record.h"
#include "record/recording_port.h"
#include "window_fixture.h"

using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes withCrc(Bytes bytes) {
    const std::uint16_t crc = crc16Modbus(bytes);
    bytes.push_back(std::uint8_t(crc & 0xFF));
    bytes.push_back(std::uint8_t(crc >> 8));
    return bytes;
}

// Station 2's answer to the window's read of four registers from 0.
Bytes goodReply(std::uint16_t concentration = 123) {
    return withCrc({0x02, 0x03, 0x08, std::uint8_t(concentration >> 8),
                    std::uint8_t(concentration & 0xFF), 0x4E, 0x20, 0x00, 0x0A, 0x00, 0x01});
}

// The window's handlers over a fake port, with the record listening in
// between, as the program wires them; the record is told after every handler.
struct RecordedWindow {
    FakeClock clock;
    FakeCommPort port;
    RecordingDialogs dialogs;
    LineRecord record{clock.clock()};
    RecordingPort recording{port, record};
    Window w{Form{}, recording, dialogs};

    RecordedWindow() {
        port.open();
        w.form.txtValue[8] = "1";
        port.setOnComm([this] { run(handleReply); });
    }
    void run(void (*handler)(Window&)) {
        handler(w);
        record.handlerEnded(w);
    }
    void request() { run(readOnce); }
    // Bytes arrive: one receive event, whatever the threshold.
    void reply(const Bytes& bytes) {
        port.buffer() = bytes;
        port.raise(CommEvent::Receive);
    }
};

}  // namespace

class LineRecordTest : public QObject {
    Q_OBJECT
private slots:
    void verdictIsTheWindows_data();
    void verdictIsTheWindows();
    void scriptedExchange();
    void noReadingFromAReadFurtherUp();
    void eventsWithoutBytesAreNotReplies();
};

void LineRecordTest::verdictIsTheWindows_data() {
    QTest::addColumn<Bytes>("reply");
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<int>("verdict");
    const auto as = [](ReplyVerdict v) { return int(v); };
    QTest::newRow("whole") << goodReply() << true << as(ReplyVerdict::Accepted);
    Bytes cut = goodReply();
    cut.resize(9);
    QTest::newRow("cut short") << cut << false << as(ReplyVerdict::Incomplete);
    Bytes damaged = goodReply();
    damaged[4] ^= 0x10;
    QTest::newRow("crc") << damaged << false << as(ReplyVerdict::BadCrc);
    QTest::newRow("exception") << withCrc({0x02, 0x83, 0x02}) << false
                               << as(ReplyVerdict::Exception);
    Bytes otherStation = goodReply();
    otherStation[0] = 9;
    QTest::newRow("another station") << withCrc({otherStation.begin(), otherStation.end() - 2})
                                     << false << as(ReplyVerdict::OtherStation);
}

// Whether the record counts a reply as decoded is what the window did with
// it: the fields and light it shows, not a check of the record's own.
void LineRecordTest::verdictIsTheWindows() {
    QFETCH(Bytes, reply);
    QFETCH(bool, decoded);
    QFETCH(int, verdict);
    RecordedWindow r;
    r.request();
    QCOMPARE(r.port.written.size(), std::size_t(1));
    r.clock.advance(25ms);
    r.reply(reply);

    const LinkStatistics& s = r.record.statistics();
    QCOMPARE(s.sent(), std::uint64_t(1));
    QCOMPARE(s.decoded(), std::uint64_t(decoded ? 1 : 0));
    QCOMPARE(s.refused(), std::uint64_t(decoded ? 0 : 1));
    // A refusal is counted under its reason, and under no other.
    for (int v = int(ReplyVerdict::Incomplete); v <= int(ReplyVerdict::OtherFunction); ++v) {
        QCOMPARE(s.refusedAs(ReplyVerdict(v)), std::uint64_t(v == verdict ? 1 : 0));
    }
    QCOMPARE(s.unasked(), std::uint64_t(0));
    QCOMPARE(r.w.form.light == StatusLight::Green, decoded);
    QCOMPARE(s.roundTrip()->lastUs, std::int64_t(25'000));
    QCOMPARE(r.record.trend().size(), std::size_t(decoded ? 1 : 0));
    if (decoded) {
        QCOMPARE(r.record.trend().concentrationAt(0), 12.3f);
        QCOMPARE(r.record.trend().voltageAt(0), 20000.0f);
        QCOMPARE(r.record.trend().msAt(0), r.clock.ms());
    }
}

void LineRecordTest::scriptedExchange() {
    RecordedWindow r;
    Bytes damaged = goodReply();
    damaged.back() ^= 1;

    r.request();  // answered in 20 ms
    r.clock.advance(20ms);
    r.reply(goodReply());
    r.clock.advance(80ms);

    r.request();  // left unanswered: the next request comes first
    r.clock.advance(100ms);

    r.request();  // refused after 40 ms
    r.clock.advance(40ms);
    r.reply(damaged);
    r.clock.advance(60ms);

    r.reply(goodReply(124));  // a late repeat answers no request
    r.clock.advance(10ms);

    r.request();  // answered in 60 ms
    r.clock.advance(60ms);
    r.reply(goodReply(125));

    r.request();  // the port closes before the reply
    r.clock.advance(10ms);
    r.port.close();
    r.record.handlerEnded(r.w);

    const LinkStatistics& s = r.record.statistics();
    QCOMPARE(s.sent(), std::uint64_t(5));
    QCOMPARE(s.decoded(), std::uint64_t(3));
    QCOMPARE(s.refused(), std::uint64_t(1));
    QCOMPARE(s.unanswered(), std::uint64_t(2));
    QVERIFY(!s.waiting());
    QCOMPARE(*s.successRate(), 3.0 / 6.0);
    const auto trip = *s.roundTrip();
    QCOMPARE(trip.lastUs, std::int64_t(60'000));
    QCOMPARE(trip.minUs, std::int64_t(20'000));
    QCOMPARE(trip.maxUs, std::int64_t(60'000));
    QCOMPARE(trip.meanUs, std::int64_t(40'000));
    QCOMPARE(r.record.trend().size(), std::size_t(3));
    QCOMPARE(r.record.trend().concentrationAt(2), 12.5f);
}

// A read that starts beyond the voltage shows parameters, not the gas.
void LineRecordTest::noReadingFromAReadFurtherUp() {
    RecordedWindow r;
    r.w.form.txtStartID = "3";
    r.request();
    r.reply(goodReply());
    QCOMPARE(r.record.statistics().decoded(), std::uint64_t(1));
    QCOMPARE(r.record.trend().size(), std::size_t(0));
}

void LineRecordTest::eventsWithoutBytesAreNotReplies() {
    RecordedWindow r;
    r.request();
    r.port.raise(CommEvent::DeviceLost);
    QCOMPARE(r.record.statistics().decoded() + r.record.statistics().refused(), std::uint64_t(0));
    QVERIFY(r.record.statistics().waiting());
}

QTEST_GUILESS_MAIN(LineRecordTest)
#include "line_record_test.moc"
