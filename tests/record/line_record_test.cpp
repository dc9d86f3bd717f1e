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

// Station 2's answer to a read of ten registers from 0: the concentration,
// the voltage 1500, then the CO preset with `decimals` in its place.
Bytes tenRegisters(std::uint16_t concentration, std::uint16_t decimals) {
    const std::uint16_t registers[10] = {concentration, 1500, 10000,    5813, 12000, 0,
                                         10000,         1000, decimals, 0};
    Bytes reply = {0x02, 0x03, 20};
    for (std::uint16_t r : registers) {
        reply.push_back(std::uint8_t(r >> 8));
        reply.push_back(std::uint8_t(r & 0xFF));
    }
    return withCrc(reply);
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
    void concentrationTakesTheDecimalsOfItsOwnReply_data();
    void concentrationTakesTheDecimalsOfItsOwnReply();
    void fieldsFilledByReads();
    void clientAttemptsAreCounted();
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

void LineRecordTest::concentrationTakesTheDecimalsOfItsOwnReply_data() {
    QTest::addColumn<QString>("decimalsShown");  // txtValue(8) before the reply
    QTest::addColumn<Bytes>("reply");
    QTest::addColumn<QString>("dataLength");
    QTest::addColumn<float>("recorded");
    QTest::addColumn<QString>("shown");  // txtValue(0) after the reply
    QTest::newRow("first read after start")
        << "0" << tenRegisters(2814, 2) << "10" << 28.14f << "2814";
    QTest::newRow("decimals changed to none")
        << "2" << tenRegisters(2814, 0) << "10" << 2814.0f << "28.14";
    QTest::newRow("one decimal") << "1" << tenRegisters(2814, 1) << "10" << 281.4f << "281.4";
    // Decimals the module does not have: the window's own reading stands.
    QTest::newRow("three decimals") << "1" << tenRegisters(2814, 3) << "10" << 281.4f << "281.4";
    // A read that stops before the decimals register: as the window shows it.
    QTest::newRow("no decimals in the reply") << "1" << goodReply(123) << "4" << 12.3f << "12.3";
}

void LineRecordTest::concentrationTakesTheDecimalsOfItsOwnReply() {
    QFETCH(QString, decimalsShown);
    QFETCH(Bytes, reply);
    QFETCH(QString, dataLength);
    QFETCH(float, recorded);
    QFETCH(QString, shown);
    RecordedWindow r;
    QTemporaryDir dir;
    const QString path = dir.filePath("record.csv");
    QVERIFY(r.record.startRecording(path.toStdString()).ok());
    r.w.form.txtValue[8] = decimalsShown.toStdString();
    r.w.form.txtDataLength = dataLength.toStdString();
    r.request();
    r.reply(reply);

    QCOMPARE(r.record.statistics().decoded(), std::uint64_t(1));
    // The window itself keeps scaling by the decimals it showed before.
    QCOMPARE(QString::fromStdString(r.w.form.txtValue[0]), shown);
    QCOMPARE(r.record.trend().size(), std::size_t(1));
    QCOMPARE(r.record.trend().concentrationAt(0), recorded);
    r.record.stopRecording();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = file.readAll().split('\n');
    QCOMPARE(rows.size(), 3);  // the header, the reading and the empty text after it
    QCOMPARE(QString::fromUtf8(rows[1].split(',').value(3)).toFloat(), recorded);
}

void LineRecordTest::fieldsFilledByReads() {
    RecordedWindow r;
    const auto filled = [&r] {
        QString marks;
        for (bool read : r.record.fieldsRead()) {
            marks += read ? 'x' : '.';
        }
        return marks;
    };
    QCOMPARE(filled(), QStringLiteral(".........."));
    r.request();
    r.reply(goodReply());  // four registers from 0
    QCOMPARE(filled(), QStringLiteral("xxxx......"));

    // From address 3 the registers land four fields further (two for each
    // address above 1); a refused reply fills nothing.
    r.w.form.txtStartID = "3";
    r.request();
    Bytes damaged = goodReply();
    damaged[4] ^= 1;
    r.reply(damaged);
    QCOMPARE(filled(), QStringLiteral("xxxx......"));
    r.request();
    r.reply(goodReply());
    QCOMPARE(filled(), QStringLiteral("xxxxxxxx.."));
}

// The module client's attempts through the same port, each reported when it
// has ended: counted as the window's are, and never taken into the trend.
void LineRecordTest::clientAttemptsAreCounted() {
    RecordedWindow r;
    const Frame read = {0x02, 0x03, 0x00, 0x00, 0x00, 0x04, 0x44, 0x3A};
    const auto attempt = [&r, &read](const Bytes& before, const std::vector<Bytes>& chunks) {
        r.port.buffer() = before;
        (void)r.recording.input();
        QVERIFY(r.recording.output(read));
        for (const Bytes& chunk : chunks) {
            r.clock.advance(5ms);
            r.port.buffer() = chunk;
            (void)r.recording.input();
        }
    };

    attempt({}, {});
    r.record.clientAttemptEnded(std::nullopt);  // no reply
    Bytes damaged = goodReply();
    damaged[4] ^= 1;
    attempt({}, {Bytes(damaged.begin(), damaged.begin() + 5),
                 Bytes(damaged.begin() + 5, damaged.end())});
    r.record.clientAttemptEnded(ReplyCheck{ReplyVerdict::BadCrc});
    attempt({0x00, 0x13}, {goodReply()});  // noise before the request
    r.record.clientAttemptEnded(ReplyCheck{ReplyVerdict::Accepted});
    r.port.buffer() = {0x02};  // a byte after the last attempt
    (void)r.recording.input();
    r.record.clientDone();

    const LinkStatistics& s = r.record.statistics();
    QCOMPARE(s.sent(), std::uint64_t(3));
    QCOMPARE(s.unanswered(), std::uint64_t(1));
    QCOMPARE(s.refusedAs(ReplyVerdict::BadCrc), std::uint64_t(1));
    QCOMPARE(s.decoded(), std::uint64_t(1));
    QCOMPARE(s.unasked(), std::uint64_t(2));
    QCOMPARE(s.refused(), std::uint64_t(3));
    QCOMPARE(s.roundTrip()->lastUs, std::int64_t(5'000));
    QCOMPARE(r.record.trend().size(), std::size_t(0));

    // The window's next handler sees only its own traffic.
    r.request();
    r.reply(goodReply());
    QCOMPARE(s.sent(), std::uint64_t(4));
    QCOMPARE(s.decoded(), std::uint64_t(2));
    QCOMPARE(s.refused(), std::uint64_t(3));
    QCOMPARE(r.record.trend().size(), std::size_t(1));
}

QTEST_GUILESS_MAIN(LineRecordTest)
#include "line_record_test.moc"
