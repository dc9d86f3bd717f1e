/*
 * Checks ModuleLine against a FakeLine, which hands out scripted replies and keeps its own clock
 * and a record of the requests written. A test typically gives the line replies through script()
 * or an attached FakeModule, builds the client on it, sends a request with transact() and compares
 * the returned Exchange with that record. Table-driven tests come in pairs: a _data function fills
 * the rows and its partner runs once per row on a fresh line. Instants are read from the line's
 * clock, so they are compared to the exact microsecond. Replies have to be in place before
 * transact() is called, as it returns with the finished outcome.
 */
#include <QTest>

#include "client/line_timing.h"
#include "client/module_line.h"
#include "fake_line.h"
#include "fake_module.h"
#include "modbus/request_frames.h"
#include "serial/line_settings.h"

// QTest carries table columns by metatype, so this lets addColumn<Outcome>() and QFETCH handle an
// Outcome. The macro specialises a Qt template and has to stand outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(Outcome)

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const QByteArray& raw) {
    return Bytes(raw.begin(), raw.end());
}
// Copies the bytes, so the result may outlive the span. An empty span gives an array equal to
// QByteArray(), on which the check of unanswered reads relies.
QByteArray rawOf(std::span<const std::uint8_t> bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The reply of station 1 to a read of its ten registers 1 to 10.
Bytes tenRegisters(std::uint8_t station = 1, std::uint8_t function = 3) {
    // Three header bytes, 20 data bytes and two CRC bytes make the 25 on which the timing tests
    // count. Register k holds the value k, high byte first. The CRC is added last, so a reply with
    // another station or function is still a well-formed frame and fails on that field alone.
    Bytes reply{station, function, 20};
    for (std::uint8_t k = 1; k <= 10; ++k) {
        reply.push_back(0);
        reply.push_back(k);
    }
    return withCrc(reply);
}

// A line that answers attempt n with replies[n] (nothing past the list).
void script(FakeLine& line, QList<QByteArray> replies, std::int64_t delayUs = 20'000) {
    // The closure owns its copy of the replies and the counter n, hence mutable. A request moves n
    // on whether it is answered or not; an empty entry gives silence, like an index past the end.
    // With {damaged, QByteArray(), good} the third request is the one that succeeds.
    line.respond = [replies, delayUs, n = qsizetype(0)](const Bytes&, int) mutable {
        std::vector<FakeLine::Reply> out;
        if (n < replies.size() && !replies[n].isEmpty()) {
            out.push_back({bytesOf(replies[n]), delayUs});
        }
        ++n;
        return out;
    };
}

}  // namespace

// QTest runs the private slots as tests and takes a slot named like another plus _data as its
// table. A failing QCOMPARE or QVERIFY returns from its slot at once, so later lines may build on
// what was checked before them.
class ModuleLineTest : public QObject {
    Q_OBJECT

private slots:
    void takesThePortsEventsWhileItWorks() {
        FakeLine line;
        ModuleLine client(line, line);
        // Read before any request, so the threshold has to be 1 once the client is constructed,
        // not just from its first transact().
        QCOMPARE(line.rThreshold(), std::int16_t(1));
        FakeModule module;
        module.attach(line);
        QVERIFY(client.transact(registerReadRequest(1, kReadHoldingRegisters, 0, 10)).answered());
    }

    // Each attempt's reply, and what the request comes to after the retries.
    void outcomeOfARead_data() {
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("exceptionCode");
        QTest::addColumn<int>("attempts");

        const QByteArray good = rawOf(tenRegisters());
        QByteArray damaged = good;
        // Flips one bit in the high byte of the second register, 0x00 to 0x40. The header stays
        // whole, so the reply keeps its announced length of 25 bytes and fails at the CRC alone.
        damaged[5] = char(damaged[5] ^ 0x40);
        // A refusal returns the function with its top bit set, 0x03 becoming 0x83, then a code,
        // here 2, and the CRC: five bytes in all.
        const QByteArray refused = rawOf(withCrc({0x01, 0x83, 0x02}));
        // Byte count 18 and a matching CRC make this a valid frame; it can be turned down just by
        // comparing it with the ten registers asked for.
        const Bytes nine =
            withCrc({0x01, 0x03, 18, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9});

        QTest::newRow("answered") << QList{good} << Outcome::Answered << 0 << 1;
        // The default patience allows two retries, so a lasting failure takes three attempts. The
        // rows below repeat their bad reply three times for that reason: a shorter list would end
        // in silence and change the final outcome.
        QTest::newRow("no reply") << QList<QByteArray>{} << Outcome::NoReply << 0 << 3;
        QTest::newRow("cut short")
            << QList{good.left(12), good.left(12), good.left(12)} << Outcome::Incomplete << 0 << 3;
        QTest::newRow("cut short within its first five bytes")
            << QList<QByteArray>(3, good.left(3)) << Outcome::Incomplete << 0 << 3;
        QTest::newRow("bad CRC") << QList{damaged, damaged, damaged} << Outcome::BadCrc << 0 << 3;
        QTest::newRow("refused: not asked again") << QList{refused} << Outcome::Exception << 2 << 1;
        QTest::newRow("other station")
            << QList<QByteArray>(3, rawOf(tenRegisters(2))) << Outcome::OtherStation << 0 << 3;
        QTest::newRow("other function")
            << QList<QByteArray>(3, rawOf(tenRegisters(1, 4))) << Outcome::OtherFunction << 0 << 3;
        QTest::newRow("nine registers for ten")
            << QList<QByteArray>(3, rawOf(nine)) << Outcome::Mismatch << 0 << 3;
        // The last attempt decides the outcome; the bad CRC and the silent try before it show up
        // in the count of 3 and nowhere else.
        QTest::newRow("answered on the last attempt")
            << QList{damaged, QByteArray(), good} << Outcome::Answered << 0 << 3;
        // The two extra bytes shift the frame, and the client does not look for the answer further
        // in. The first attempt is lost and the unshifted copy is taken in the second.
        QTest::newRow("noise before the answer is not the answer")
            << QList{QByteArray("\x00\x13", 2) + good, good} << Outcome::Answered << 0 << 2;
    }
    void outcomeOfARead() {
        QFETCH(QList<QByteArray>, replies);
        QFETCH(Outcome, outcome);
        QFETCH(int, exceptionCode);
        QFETCH(int, attempts);

        FakeLine line;
        script(line, replies);
        ModuleLine client(line, line);
        const Exchange exchange =
            client.transact(registerReadRequest(1, kReadHoldingRegisters, 0, 10));

        QCOMPARE(outcomeName(exchange.outcome), outcomeName(outcome));
        QCOMPARE(int(exchange.exceptionCode), exceptionCode);
        QCOMPARE(exchange.attempts, attempts);
        QCOMPARE(int(line.written.size()), attempts);
        // Bytes are handed out with Answered alone. For the other outcomes the reply must be
        // empty, even where a whole frame had arrived.
        QCOMPARE(rawOf(exchange.reply),
                 outcome == Outcome::Answered ? rawOf(tenRegisters()) : QByteArray());
    }

    void outcomeOfAWrite_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<Outcome>("outcome");

        // A module answers station 250 under its own address, 7 in the replies below, so a
        // differing station is no fault here. 5813 is 0x16B5, the two value bytes a good echo
        // brings back.
        const QByteArray write = rawOf(registerWriteRequest(250, 0x0A02, 5813));
        // The reply to an address change has six bytes, not the eight of a usual echo: station,
        // 06, 0B, the new address and the CRC. The old address 1 and the new address 5 are both
        // accepted as its sender.
        const QByteArray change = rawOf(addressChangeRequest(1, 5));
        QTest::newRow("echo from the module's own station")
            << write << rawOf(withCrc({0x07, 0x06, 0x0A, 0x02, 0x16, 0xB5})) << Outcome::Answered;
        QTest::newRow("echo of another value")
            << write << rawOf(withCrc({0x07, 0x06, 0x0A, 0x02, 0x16, 0xB6})) << Outcome::Mismatch;
        QTest::newRow("echo of another register")
            << write << rawOf(withCrc({0x07, 0x06, 0x0A, 0x03, 0x16, 0xB5})) << Outcome::Mismatch;
        QTest::newRow("write refused")
            << write << rawOf(withCrc({0x07, 0x86, 0x03})) << Outcome::Exception;
        QTest::newRow("change, from the old address")
            << change << rawOf(withCrc({0x01, 0x06, 0x0B, 0x05})) << Outcome::Answered;
        QTest::newRow("change, from the new address")
            << change << rawOf(withCrc({0x05, 0x06, 0x0B, 0x05})) << Outcome::Answered;
        QTest::newRow("change, from another station")
            << change << rawOf(withCrc({0x02, 0x06, 0x0B, 0x05})) << Outcome::OtherStation;
        QTest::newRow("change to another address")
            << change << rawOf(withCrc({0x01, 0x06, 0x0B, 0x06})) << Outcome::Mismatch;
        // Judged as a six-byte reply, this echo has 00 05 where the CRC belongs, so it fails there
        // although its own CRC at the end is right.
        QTest::newRow("change, the usual echo instead")
            << change << rawOf(withCrc({0x01, 0x06, 0x0B, 0x00, 0x00, 0x05})) << Outcome::BadCrc;
        QTest::newRow("change refused")
            << change << rawOf(withCrc({0x01, 0x86, 0x03})) << Outcome::Exception;
    }
    void outcomeOfAWrite() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(Outcome, outcome);

        FakeLine line;
        // The same reply for all three default attempts, so a failure that is retried still ends
        // with the outcome under test.
        script(line, QList<QByteArray>(3, reply));
        ModuleLine client(line, line);
        // The table carries requests as QByteArray while transact() takes a Frame. The copy has no
        // bound of its own, so a request must not be longer than a Frame.
        Frame frame{};
        std::copy(request.begin(), request.end(), frame.begin());
        const Exchange exchange = client.transact(frame);
        QCOMPARE(outcomeName(exchange.outcome), outcomeName(outcome));
        if (outcome == Outcome::Answered) {
            QCOMPARE(rawOf(exchange.reply), reply);
        }
    }

    // A reply is awaited in two steps, its first five bytes (all of a
    // refusal) and then the rest of the length they announce, not a byte at
    // a time: each step is one wait of the line.
    void aReplyTakesAWaitForEachStep_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("waits");

        const QByteArray read = rawOf(registerReadRequest(1, kReadHoldingRegisters, 0, 10));
        const QByteArray write = rawOf(registerWriteRequest(1, 0x0A02, 5813));
        const QByteArray change = rawOf(addressChangeRequest(1, 5));
        Bytes eleven{0x01, 0x03, 22};
        eleven.resize(3 + 22);
        // The 25 bytes are awaited as 5 and then 20, a write's echo of 8 as 5 and 3, an address
        // change of 6 as 5 and 1. A refusal is complete with the first five and needs no second
        // wait.
        QTest::newRow("ten registers") << read << rawOf(tenRegisters()) << Outcome::Answered << 2;
        QTest::newRow("a refusal")
            << read << rawOf(withCrc({0x01, 0x83, 0x02})) << Outcome::Exception << 1;
        QTest::newRow("a write's echo")
            << write << rawOf(withCrc({0x01, 0x06, 0x0A, 0x02, 0x16, 0xB5})) << Outcome::Answered
            << 2;
        QTest::newRow("an address change")
            << change << rawOf(withCrc({0x01, 0x06, 0x0B, 0x05})) << Outcome::Answered << 2;
        // The second step runs to the 27 bytes the reply announces (3 + 22 + 2), not to the 25 the
        // request called for.
        QTest::newRow("eleven registers for ten: the length its header announces")
            << read << rawOf(withCrc(eleven)) << Outcome::Mismatch << 2;
    }
    void aReplyTakesAWaitForEachStep() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(Outcome, outcome);
        QFETCH(int, waits);

        FakeLine line;
        script(line, {reply});
        ModuleLine client(line, line);
        client.patience.retries = 0;
        // Lets the silence due before a request pass beforehand and then clears the counter.
        // Together with retries at 0, the waits counted are those of a single reply.
        line.passUntil(line.nowUs() + silentIntervalUs(9600));
        line.waits = 0;
        Frame frame{};
        std::copy(request.begin(), request.end(), frame.begin());
        QCOMPARE(outcomeName(client.transact(frame).outcome), outcomeName(outcome));
        QCOMPARE(line.waits, waits);
    }

    // The attempt ends with the byte that decides it, however the reply is
    // split, not at the timeout: a reply in pieces with gaps shorter than the
    // silence, a refusal, a reply of another length or station.
    void theAttemptEndsWithTheDecidingByte_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QList<qint64>>("gapsUs");  // before each piece after the first
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("decidingByte");  // counted from 1 over all pieces

        const QByteArray good = rawOf(tenRegisters());
        const Bytes nine =
            withCrc({0x01, 0x03, 18, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9});
        Bytes eleven{0x01, 0x03, 22};
        eleven.resize(3 + 22);
        // A whole reply of two registers from station 2: 3 + 4 + 2 = 9 bytes. The decision falls
        // at the ninth byte, not at the first, where the wrong station already shows.
        const QByteArray otherStation = rawOf(withCrc({0x02, 0x03, 0x04, 0, 1, 0, 2}));

        // At 9600 the 25th byte ends 20 ms and 33 characters (8 sent, 25 received) after the
        // request starts, about 54 ms. The timeout would come at about 134 ms.
        QTest::newRow("whole") << QList{good} << QList<qint64>{} << Outcome::Answered << 25;
        // 3 ms stays under the silence of 3.5 characters, about 3.6 ms at 9600.
        QTest::newRow("two pieces, 3 ms apart")
            << QList{good.left(9), good.mid(9)} << QList<qint64>{3'000} << Outcome::Answered << 25;
        QTest::newRow("three pieces, split inside the first five bytes")
            << QList{good.left(2), good.mid(2, 4), good.mid(6)} << QList<qint64>{3'000, 2'000}
            << Outcome::Answered << 25;
        QTest::newRow("a refusal") << QList{rawOf(withCrc({0x01, 0x83, 0x02}))} << QList<qint64>{}
                                   << Outcome::Exception << 5;
        QTest::newRow("nine registers for ten")
            << QList{rawOf(nine)} << QList<qint64>{} << Outcome::Mismatch << 23;
        QTest::newRow("eleven registers for ten")
            << QList{rawOf(withCrc(eleven))} << QList<qint64>{} << Outcome::Mismatch << 27;
        QTest::newRow("another station's shorter reply")
            << QList{otherStation} << QList<qint64>{} << Outcome::OtherStation << 9;
        QTest::newRow("the answer, then more") << QList{good + QByteArray("\x01\x02", 2)}
                                               << QList<qint64>{} << Outcome::Answered << 25;
    }
    void theAttemptEndsWithTheDecidingByte() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QList<qint64>, gapsUs);
        QFETCH(Outcome, outcome);
        QFETCH(int, decidingByte);

        // Piece by piece, each starting its gap after the previous one's last byte.
        constexpr std::int64_t kTurnaroundUs = 20'000;
        std::vector<FakeLine::Reply> replies;
        std::vector<std::int64_t> arrivals;  // of every byte, after the request's end
        std::int64_t startUs = kTurnaroundUs;
        for (qsizetype p = 0; p < pieces.size(); ++p) {
            if (p > 0) {
                // A reply's delay counts from the request's end, while arrivals also include the
                // request's own 8 characters. Taking those off turns the last arrival back into a
                // delay, to which the gap is added. After a first piece of 9 bytes and a gap of 3
                // ms, the second starts at 20 ms + 9 characters + 3 ms.
                startUs = arrivals.back() - lineTimeUs(8, 9600) + gapsUs[p - 1];
            }
            replies.push_back({bytesOf(pieces[p]), startUs});
            for (int k = 1; k <= int(pieces[p].size()); ++k) {
                arrivals.push_back(startUs + lineTimeUs(8 + k, 9600));
            }
        }
        FakeLine line;
        line.respond = [replies](const Bytes&, int) { return replies; };
        ModuleLine client(line, line);
        client.patience.retries = 0;
        const Exchange exchange =
            client.transact(registerReadRequest(1, kReadHoldingRegisters, 0, 10));

        QCOMPARE(outcomeName(exchange.outcome), outcomeName(outcome));
        // arrivals counts from the moment the request was written, and decidingByte from 1, hence
        // the - 1. Exact equality shows that transact() returned with this very byte; ending at
        // the timeout would leave the clock later.
        QCOMPARE(line.nowUs(), line.written[0].atUs + arrivals[std::size_t(decidingByte - 1)]);
    }

    void retriesAreSettable_data() {
        QTest::addColumn<int>("retries");
        QTest::newRow("none") << 0;
        QTest::newRow("the default") << 2;
        QTest::newRow("five") << 5;
    }
    void retriesAreSettable() {
        QFETCH(int, retries);
        FakeLine line;
        ModuleLine client(line, line);
        client.patience.retries = retries;
        const Exchange exchange =
            client.transact(registerReadRequest(1, kReadHoldingRegisters, 0, 10));
        QCOMPARE(exchange.outcome, Outcome::NoReply);
        // The first attempt is not a retry: 0 gives one request, 5 gives six.
        QCOMPARE(int(line.written.size()), 1 + retries);
    }

    // The timeout is the request and the reply on the line plus the
    // turnaround. A reply whose last byte lands on it is taken; one a
    // microsecond later is not, and the next attempt waits for silence after
    // it. Without a reply, the attempts are one timeout apart.
    void timeoutAtEachRate_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<qint64>("turnaroundUs");  // -1: no reply
        for (const int baud : kOfferedRates) {
            const QByteArray rate = QByteArray::number(baud);
            // 100'000 is the client's default turnaround, so the last byte lands exactly on the
            // timeout; the next row puts it one microsecond past.
            QTest::newRow(rate + ": in time") << baud << qint64(100'000);
            QTest::newRow(rate + ": too late") << baud << qint64(100'001);
            QTest::newRow(rate + ": no reply") << baud << qint64(-1);
        }
    }
    void timeoutAtEachRate() {
        QFETCH(int, baud);
        QFETCH(qint64, turnaroundUs);

        FakeLine line;
        // Set before the client is built, so that it works with the port's rate from the start.
        QVERIFY(line.setSettings(settingsOfRate(baud)));
        // One reply is scripted, so after a late one the retries hear nothing and the request
        // stays unanswered.
        if (turnaroundUs >= 0) {
            script(line, {rawOf(tenRegisters())}, turnaroundUs);
        }
        ModuleLine client(line, line);
        const Exchange exchange =
            client.transact(registerReadRequest(1, kReadHoldingRegisters, 0, 10));

        // 8 bytes out, 25 back and the turnaround: at 9600 that is 33 characters, about 34 ms,
        // plus 100 ms.
        const std::int64_t timeout = replyTimeoutUs(8, 25, baud, 100'000);
        const std::int64_t sent = line.written[0].atUs;
        if (turnaroundUs == 100'000) {
            QVERIFY(exchange.answered());
            QCOMPARE(line.nowUs(), sent + timeout);
        } else if (turnaroundUs > 0) {
            QVERIFY(!exchange.answered());
            // The late reply's last byte came 1 microsecond after the timeout, and the silence is
            // counted from that byte.
            QCOMPARE(line.written[1].atUs, sent + timeout + 1 + silentIntervalUs(baud));
        } else {
            QCOMPARE(exchange.outcome, Outcome::NoReply);
            QCOMPARE(line.written[1].atUs, sent + timeout);
            // After a silent attempt the line has been quiet long enough, so no extra interval
            // goes between the attempts.
            QCOMPARE(line.written[2].atUs, sent + 2 * timeout);
        }
    }

    void turnaroundIsSettable() {
        FakeLine line;
        // 250 ms is far past the default and meets the new limit exactly. With one reply scripted,
        // a retry could not make up for missing it.
        script(line, {rawOf(tenRegisters())}, 250'000);
        ModuleLine client(line, line);
        client.patience.turnaroundUs = 250'000;
        QVERIFY(client.transact(registerReadRequest(1, kReadHoldingRegisters, 0, 10)).answered());
    }

    // A request goes out only after 3.5 characters of quiet since the last
    // byte heard, the previous answer included.
    void waitsForSilenceBeforeEachRequest() {
        FakeLine line;
        FakeModule module;
        module.attach(line);
        ModuleLine client(line, line);
        QVERIFY(client.transact(registerReadRequest(1, kReadHoldingRegisters, 0, 10)).answered());
        const std::int64_t answerEnd = line.nowUs();
        QVERIFY(client.transact(registerReadRequest(1, kReadHoldingRegisters, 0, 10)).answered());
        QCOMPARE(line.written[1].atUs, answerEnd + silentIntervalUs(9600));

        // Noise just before the next request pushes it back.
        const std::int64_t noiseEnd = line.nowUs() + 1'000;
        // The noise ends 1 ms from now, inside the wait of about 3.6 ms, so the interval starts
        // over from its last byte. The two bytes belong to no request and are counted as stray.
        line.carry({0x55, 0xAA}, noiseEnd);
        QVERIFY(client.transact(registerReadRequest(1, kReadHoldingRegisters, 0, 10)).answered());
        QCOMPARE(line.written[2].atUs, noiseEnd + silentIntervalUs(9600));
        QCOMPARE(client.strayBytes(), 2);
    }

    // A reply to a request that timed out arrives while the next one waits:
    // it is never that one's answer.
    void lateReplyDuringTheNextRequestIsNotItsAnswer() {
        FakeLine line;
        FakeModule module;
        module.attach(line);
        ModuleLine client(line, line);
        client.patience.retries = 0;

        module.turnaroundUs = 150'000;  // past the timeout of 134 ms at 9600
        QCOMPARE(client.transact(registerReadRequest(1, kReadHoldingRegisters, 0, 10)).outcome,
                 Outcome::NoReply);
        // The late reply runs from about 158 to 184 ms after the first request. The next request
        // leaves at about 134 ms, so its own answer starts at about 203 ms, clear of the late one.
        module.turnaroundUs = 60'000;  // after the late reply has ended
        client.patience.retries = 2;
        const Exchange next = client.transact(registerReadRequest(1, kReadHoldingRegisters, 2, 8));

        QVERIFY(next.answered());
        // The late reply has 20 data bytes where eight registers need 16, so it costs the first
        // attempt and the answer is taken in the second. The byte count and the value of register
        // 2 show which request was answered.
        QCOMPARE(next.attempts, 2);
        QCOMPARE(int(next.reply[2]), 16);
        QCOMPARE(int(next.reply[4]), int(module.registers[2] & 0xFF));
    }

    // One that arrives between requests is dropped and counted.
    void lateReplyBetweenRequestsIsDropped() {
        FakeLine line;
        FakeModule module;
        module.attach(line);
        ModuleLine client(line, line);
        client.patience.retries = 0;

        module.turnaroundUs = 150'000;
        QCOMPARE(client.transact(registerReadRequest(1, kReadHoldingRegisters, 0, 10)).outcome,
                 Outcome::NoReply);
        // The pause starts at the timeout, about 134 ms after the request, and so runs well past
        // the late reply's end at about 184 ms.
        line.passUntil(line.nowUs() + 200'000);  // the user pauses
        module.turnaroundUs = 20'000;
        const Exchange next = client.transact(registerReadRequest(1, kReadHoldingRegisters, 2, 8));

        QVERIFY(next.answered());
        // Dropping old bytes costs no attempt. The 25 strays are the whole late reply, with
        // nothing of the new answer among them.
        QCOMPARE(next.attempts, 1);
        QCOMPARE(client.strayBytes(), 25);
    }

    void bytesAfterTheAnswerAreStray() {
        FakeLine line;
        const QByteArray good = rawOf(tenRegisters());
        script(line, {good + QByteArray("\x01\x02\x03", 3)});
        ModuleLine client(line, line);
        QVERIFY(client.transact(registerReadRequest(1, kReadHoldingRegisters, 0, 10)).answered());
        // Three characters take about 3 ms at 9600, so 10 ms lets all of them arrive once the
        // answer is done.
        line.passUntil(line.nowUs() + 10'000);
        QCOMPARE(client.strayBytes(), 3);
    }

    void closedPortSendsNothing() {
        FakeLine line;
        line.close();
        ModuleLine client(line, line);
        const Exchange exchange =
            client.transact(registerReadRequest(1, kReadHoldingRegisters, 0, 10));
        // NotSent is not retried, though the default patience has two retries left. The try still
        // counts as one attempt.
        QCOMPARE(exchange.outcome, Outcome::NotSent);
        QCOMPARE(exchange.attempts, 1);
        QVERIFY(line.written.empty());
    }

    void lostDeviceEndsTheWait() {
        FakeLine line;
        ModuleLine client(line, line);
        line.loseDeviceAt(line.nowUs() + 50'000);
        const std::int64_t start = line.nowUs();
        const Exchange exchange =
            client.transact(registerReadRequest(1, kReadHoldingRegisters, 0, 10));
        // NotSent also covers a port lost after the request went out: one request is on record,
        // yet the outcome is not NoReply. The wait stops at 50 ms, well before the timeout, and no
        // retry follows.
        QCOMPARE(exchange.outcome, Outcome::NotSent);
        QCOMPARE(line.nowUs(), start + 50'000);
        QCOMPARE(int(line.written.size()), 1);
    }

    void everyAttemptIsTold() {
        const QByteArray good = rawOf(tenRegisters());
        QByteArray damaged = good;
        damaged[5] = char(damaged[5] ^ 0x40);
        FakeLine line;
        script(line, {damaged, QByteArray(), good});
        ModuleLine client(line, line);
        std::vector<std::pair<Outcome, int>> told;
        // Called for the failed attempts as well as the final one, with attempts giving the number
        // of the attempt just ended. told is captured by reference and must stay alive while the
        // client may call this.
        client.onAttempt = [&told](const Exchange& attempt) {
            told.emplace_back(attempt.outcome, attempt.attempts);
        };
        QVERIFY(client.transact(registerReadRequest(1, kReadHoldingRegisters, 0, 10)).answered());
        const std::vector<std::pair<Outcome, int>> expected = {
            {Outcome::BadCrc, 1}, {Outcome::NoReply, 2}, {Outcome::Answered, 3}};
        QVERIFY(told == expected);
    }

    // What the window's record keeps of each outcome.
    void outcomeAsTheWindowsVerdict_data() {
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("verdict");  // -1: no verdict
        QTest::newRow("answered") << Outcome::Answered << int(ReplyVerdict::Accepted);
        QTest::newRow("cut short") << Outcome::Incomplete << int(ReplyVerdict::Incomplete);
        QTest::newRow("bad CRC") << Outcome::BadCrc << int(ReplyVerdict::BadCrc);
        QTest::newRow("refused") << Outcome::Exception << int(ReplyVerdict::Exception);
        QTest::newRow("other station") << Outcome::OtherStation << int(ReplyVerdict::OtherStation);
        QTest::newRow("other function")
            << Outcome::OtherFunction << int(ReplyVerdict::OtherFunction);
        // A valid frame did arrive here, yet it gets no verdict, just like the two outcomes that
        // leave no reply to judge.
        QTest::newRow("another request's answer") << Outcome::Mismatch << -1;
        QTest::newRow("no reply") << Outcome::NoReply << -1;
        QTest::newRow("not sent") << Outcome::NotSent << -1;
    }
    void outcomeAsTheWindowsVerdict() {
        QFETCH(Outcome, outcome);
        QFETCH(int, verdict);
        // Code 3 is passed whatever the outcome, to see that it is kept for Exception and comes
        // back as 0 with the other verdicts.
        const std::optional<ReplyCheck> check = replyCheckOf(outcome, 3);
        QCOMPARE(check.has_value(), verdict >= 0);
        if (check) {
            QCOMPARE(int(check->verdict), verdict);
            QCOMPARE(int(check->exceptionCode), outcome == Outcome::Exception ? 3 : 0);
        }
    }

    void rateComesFromThePortsSettings() {
        FakeLine line;
        ModuleLine client(line, line);
        // A refused rate leaves the port as it was, so 9600 still stands. An accepted one goes
        // into the port's settings.
        QVERIFY(!client.setRate(0));
        QCOMPARE(client.rate(), 9600);
        QVERIFY(client.setRate(4800));
        QCOMPARE(line.settings(), std::string("4800,N,8,1"));
        QCOMPARE(client.rate(), 4800);
    }
};

QTEST_GUILESS_MAIN(ModuleLineTest)
#include "module_line_test.moc"
