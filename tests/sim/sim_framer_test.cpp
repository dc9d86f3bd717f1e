/*
 * Feeds bytes with made-up microsecond timestamps to a RequestFramer and checks which complete
 * requests come out. A finished request is returned by add() at once, while an unfinished one
 * stays pending until a silence longer than the limit drops it. The limit depends on the baud
 * rate, and both add() and expire() apply it. No real clock is used, so the tests can hit the
 * limit to the microsecond.
 */
#include <QtTest>

#include <cstdint>
#include <vector>

#include "sim/request_framer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kRequest{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD};
const Bytes kOther{0xFA, 0x03, 0x00, 0x00, 0x00, 0x01, 0x91, 0x81};

// The range must lie within bytes, as nothing here checks it.
Bytes part(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + long(from), bytes.begin() + long(from + count));
}

bool same(const Frame& frame, const Bytes& bytes) {
    // Giving both end iterators makes a difference in length count as a mismatch, too.
    return std::equal(frame.begin(), frame.end(), bytes.begin(), bytes.end());
}

}  // namespace

class SimFramerTest : public QObject {
    Q_OBJECT

private slots:
    // The figures fit 10 bits per character, rounded up: 35 bits at 9600 baud last 3645.8 us,
    // giving 3646. At 38400 the same sum would give only 912, but the fixed 1750 applies.
    void silenceIsThreeAndAHalfCharacters_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("silenceUs");
        QTest::newRow("2400") << 2400 << 14584;
        QTest::newRow("9600") << 9600 << 3646;
        QTest::newRow("19200") << 19200 << 1823;
        QTest::newRow("38400: fixed gap") << 38400 << 1750;
        QTest::newRow("115200: fixed gap") << 115200 << 1750;
    }
    void silenceIsThreeAndAHalfCharacters() {
        QFETCH(int, baud);
        QFETCH(int, silenceUs);
        QCOMPARE(int(sim::RequestFramer(baud).silenceUs()), silenceUs);
    }

    void lineTime() {
        // Line time is rounded down, unlike the silence: 250 bits at 9600 baud last 26041.67 us
        // and give 26041.
        QCOMPARE(sim::lineTimeUs(25, 9600), std::uint64_t(26041));
        QCOMPARE(sim::lineTimeUs(1, 19200), std::uint64_t(520));
        QCOMPARE(sim::lineTimeUs(0, 9600), std::uint64_t(0));
    }

    void wholeRequestAtOnce() {
        sim::RequestFramer framer(9600);
        const auto frames = framer.add(kRequest, 1000);
        QCOMPARE(frames.size(), std::size_t(1));
        QVERIFY(same(frames[0], kRequest));
        QCOMPARE(framer.pending(), std::size_t(0));
        // With nothing pending there is no deadline, so a caller has no reason to wake up.
        QVERIFY(!framer.deadlineUs());
    }

    // Bytes of a paced request arrive one at a time, a character apart.
    void requestInPiecesWithinTheSilence_data() {
        QTest::addColumn<int>("gapUs");
        QTest::newRow("one character apart") << 1042;
        // Exactly the silence still counts as the same request; silenceDropsThePartialFrame uses
        // one microsecond more.
        QTest::newRow("just within the silence") << 3646;
    }
    void requestInPiecesWithinTheSilence() {
        QFETCH(int, gapUs);
        sim::RequestFramer framer(9600);
        std::vector<Frame> frames;
        for (std::size_t i = 0; i < kRequest.size(); ++i) {
            // Expiring before each byte must not lose the part received so far, even when the gap
            // equals the limit.
            framer.expire(1000 + i * std::uint64_t(gapUs));
            const auto got = framer.add(part(kRequest, i, 1), 1000 + i * std::uint64_t(gapUs));
            frames.insert(frames.end(), got.begin(), got.end());
        }
        QCOMPARE(frames.size(), std::size_t(1));
        QVERIFY(same(frames[0], kRequest));
    }

    void silenceDropsThePartialFrame_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("gapUs");
        QTest::newRow("9600") << 9600 << 3647;
        QTest::newRow("19200") << 19200 << 1824;
        QTest::newRow("115200") << 115200 << 1751;
    }
    void silenceDropsThePartialFrame() {
        QFETCH(int, baud);
        QFETCH(int, gapUs);
        sim::RequestFramer framer(baud);
        QVERIFY(framer.add(part(kRequest, 0, 5), 1000).empty());
        // The deadline runs from the last byte received. A missing deadline becomes 0 and fails
        // the comparison.
        QCOMPARE(framer.deadlineUs().value_or(0), 1000 + framer.silenceUs());
        // The start of the next request must not be glued to the broken one.
        const auto frames = framer.add(kOther, 1000 + std::uint64_t(gapUs));
        QCOMPARE(frames.size(), std::size_t(1));
        QVERIFY(same(frames[0], kOther));
    }

    void expireWithoutNewBytes() {
        sim::RequestFramer framer(9600);
        framer.add(part(kRequest, 0, 3), 1000);
        // At the deadline itself the bytes are kept; they go one microsecond later.
        framer.expire(1000 + framer.silenceUs());
        QCOMPARE(framer.pending(), std::size_t(3));
        framer.expire(1001 + framer.silenceUs());
        QCOMPARE(framer.pending(), std::size_t(0));
        QVERIFY(!framer.deadlineUs());
    }

    void twoRequestsInOneChunk() {
        sim::RequestFramer framer(9600);
        Bytes both = kRequest;
        both.insert(both.end(), kOther.begin(), kOther.end());
        // The 17th byte begins a third request, so it must stay pending and not be lost or
        // returned.
        both.push_back(0x01);
        const auto frames = framer.add(both, 500);
        QCOMPARE(frames.size(), std::size_t(2));
        QVERIFY(same(frames[0], kRequest));
        QVERIFY(same(frames[1], kOther));
        QCOMPARE(framer.pending(), std::size_t(1));
    }
};

QTEST_GUILESS_MAIN(SimFramerTest)
#include "sim_framer_test.moc"
