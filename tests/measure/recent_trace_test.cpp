/*
 * Feeds RecentTrace made-up points at fixed times and compares what it keeps and shows with
 * figures worked out separately. Points go in through append(); the tests then read them back
 * through points() and size() for the retention limits, or through view() for the thinned picture
 * of a time span. The data-driven tests pair a _data slot, which fills the table, with a slot of
 * the same name that Qt Test runs once per row.
 */
#include <QtTest>

#include <cstdint>
#include <random>
#include <vector>

#include "measure/recent_trace.h"

namespace {

constexpr std::int64_t kStart = 1'700'000'000'000;

std::vector<std::int64_t> timesOf(const RecentTrace& trace) {
    std::vector<std::int64_t> times;
    for (const RecentTrace::Point& p : trace.points()) {
        times.push_back(p.ms);
    }
    return times;
}

}  // namespace

class RecentTraceTest : public QObject {
    Q_OBJECT
private slots:
    void keepsTheLastStretchOnly_data();
    void keepsTheLastStretchOnly();
    void keepsEveryColumnsExtremes_data();
    void keepsEveryColumnsExtremes();
    void aClockSetBackKeepsTheOrder();
};

void RecentTraceTest::keepsTheLastStretchOnly_data() {
    QTest::addColumn<int>("keptMs");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("points");  // one every 100 ms
    QTest::addColumn<int>("kept");
    QTest::newRow("all of them fit") << 10'000 << 1000 << 50 << 50;
    // The last of 500 points is at 49'900 ms, so the edge is at 39'900 ms. A point lying exactly
    // on it is kept, which makes 101 rather than 100.
    QTest::newRow("bounded by time: the last 10 s and the point on its edge")
        << 10'000 << 1000 << 500 << 101;
    QTest::newRow("bounded by count") << 60'000 << 64 << 500 << 64;
}

// The newest points stay, the oldest go, whichever bound comes first.
void RecentTraceTest::keepsTheLastStretchOnly() {
    QFETCH(int, keptMs);
    QFETCH(int, capacity);
    QFETCH(int, points);
    QFETCH(int, kept);
    RecentTrace trace(keptMs, std::size_t(capacity));
    for (int i = 0; i < points; ++i) {
        trace.append(kStart + i * 100, float(i));
    }
    QCOMPARE(trace.size(), std::size_t(kept));
    const std::vector<std::int64_t> times = timesOf(trace);
    QCOMPARE(times.size(), std::size_t(kept));
    QCOMPARE(times.back(), kStart + (points - 1) * 100);
    QCOMPARE(times.front(), kStart + (points - kept) * 100);
}

void RecentTraceTest::keepsEveryColumnsExtremes_data() {
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("spanMs");
    QTest::addColumn<int>("columns");
    QTest::newRow("fewer points than columns") << 50 << 10'000 << 800;
    QTest::newRow("many per column") << 20'000 << 600'000 << 613;
    QTest::newRow("one column") << 5000 << 600'000 << 1;
    QTest::newRow("a span inside the trace") << 20'000 << 60'000 << 700;
}

// Per column exactly its minimum and maximum, read in order, from the span
// and nothing outside it.
void RecentTraceTest::keepsEveryColumnsExtremes() {
    QFETCH(int, points);
    QFETCH(int, spanMs);
    QFETCH(int, columns);
    // The longest row covers 20'000 x 50 ms = 1'000'000 ms, well inside both bounds, so no point
    // is dropped and `all` matches what the trace holds.
    RecentTrace trace(3'600'000, 1 << 20);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 1);
    std::vector<RecentTrace::Point> all;
    float level = 0;
    for (int i = 0; i < points; ++i) {
        level += noise(random);
        all.push_back({kStart + i * 50, level});
        trace.append(all.back().ms, level);
    }
    // The end of the span is exclusive. With `to` at the last point's own time, that point would
    // compute to column `columns`, one past the last, and be left out.
    const std::int64_t to = all.back().ms + 1;
    const std::int64_t from = to - spanMs;
    const std::vector<RecentTrace::Point> shown = trace.view(from, to, columns);

    std::vector<RecentTrace::Point> expected;
    for (int column = 0; column < columns; ++column) {
        const RecentTrace::Point* low = nullptr;
        const RecentTrace::Point* high = nullptr;
        for (const RecentTrace::Point& p : all) {
            // The test against `from` cannot be left to the division: integer division rounds
            // towards zero, so a point 1 ms too early would land in column 0.
            if (p.ms < from || (p.ms - from) * columns / spanMs != column) {
                continue;
            }
            // Strict comparisons keep the earliest of equal values, for the minimum and the
            // maximum alike.
            low = !low || p.value < low->value ? &p : low;
            high = !high || p.value > high->value ? &p : high;
        }
        if (low) {
            // These compare pointers, not values. Both point into `all`, which is in time order,
            // so the lower address is the earlier point.
            expected.push_back(*std::min(low, high));
            // A column whose minimum and maximum are the same point shows it once.
            if (low != high) {
                expected.push_back(*std::max(low, high));
            }
        }
    }
    QCOMPARE(shown.size(), expected.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        QCOMPARE(shown[i].ms, expected[i].ms);
        QCOMPARE(shown[i].value, expected[i].value);
    }
}

void RecentTraceTest::aClockSetBackKeepsTheOrder() {
    RecentTrace trace(60'000, 100);
    trace.append(kStart + 5000, 1);
    trace.append(kStart, 2);  // the clock set back five seconds
    trace.append(kStart + 6000, 3);
    // The point from the earlier clock is kept but takes the time of the one before it, so times
    // never run backwards.
    QCOMPARE(timesOf(trace),
             (std::vector<std::int64_t>{kStart + 5000, kStart + 5000, kStart + 6000}));
}

QTEST_GUILESS_MAIN(RecentTraceTest)
#include "recent_trace_test.moc"
