/*
 * Checks how a TrendSeries is thinned out for a chart of a given width. A seeded generator fills
 * the series, and the main test works out each column's lowest and highest reading by a slow
 * direct search to compare with what view returns. The other tests cover a clock that is set back
 * and spans that hold no readings.
 */
#include <QtTest>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "measure/trend_series.h"

namespace {

constexpr std::int64_t kStart = 1'700'000'000'000;

// A wandering signal with spikes, one reading every `stepMs` (jittered).
void fill(TrendSeries& series, std::size_t count, int stepMs, unsigned seed) {
    // A fixed seed makes a failing case repeatable.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> jitter(0, stepMs / 2);
    std::normal_distribution<float> noise(0, 1);
    std::int64_t ms = kStart;
    float level = 50;
    for (std::size_t i = 0; i < count; ++i) {
        level += noise(random);
        // The spike is added to a single reading and not to the level, so the signal drops back at
        // once. Averaging or skipping readings would lose it.
        const float spike = i % 997 == 0 ? 40.0f : 0.0f;
        // The voltage runs against the concentration and has no spikes, so the two values have
        // their extremes at different readings.
        series.append(ms, level + spike, 1000 - level);
        // The jitter only lengthens the gap, to between 50 and 75 ms for a step of 50, so time
        // keeps moving forward.
        ms += stepMs + jitter(random);
    }
}

}  // namespace

class TrendSeriesTest : public QObject {
    Q_OBJECT
private slots:
    void keepsEveryColumnsExtremes_data();
    void keepsEveryColumnsExtremes();
    void aClockSetBackKeepsTheOrder();
    void emptyAndOutsideSpans();
};

void TrendSeriesTest::keepsEveryColumnsExtremes_data() {
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("stepMs");
    QTest::addColumn<int>("spanMs");  // 0: all of it
    QTest::addColumn<int>("columns");
    // Far more columns than readings, so many columns are empty.
    QTest::newRow("few points, wide chart") << 50 << 50 << 0 << 800;
    QTest::newRow("one column") << 5000 << 50 << 0 << 1;
    QTest::newRow("last minute") << 300'000 << 50 << 60'000 << 700;
    // 613 does not divide the span evenly, so the columns differ in width by a millisecond.
    QTest::newRow("last ten minutes") << 300'000 << 50 << 600'000 << 613;
    QTest::newRow("all, many per column") << 300'000 << 50 << 0 << 777;
    QTest::newRow("slow polling") << 20'000 << 1000 << 3'600'000 << 500;
}

// Every column's minimum and maximum of each value are in the view, at the
// time they were read, and nothing else is.
void TrendSeriesTest::keepsEveryColumnsExtremes() {
    QFETCH(int, points);
    QFETCH(int, stepMs);
    QFETCH(int, spanMs);
    QFETCH(int, columns);
    TrendSeries series;
    fill(series, std::size_t(points), stepMs, unsigned(points + columns));
    // The end of the span is exclusive; the extra millisecond takes in the last reading.
    const std::int64_t to = series.lastMs() + 1;
    const std::int64_t from = spanMs == 0 ? series.firstMs() : to - spanMs;
    const TrendSeries::View view = series.view(from, to, columns);

    using Reading = std::pair<std::int64_t, double>;
    // Index 0 is the concentration and 1 the voltage. Multisets compare the readings whatever
    // their order, and still count duplicates.
    std::vector<std::multiset<Reading>> wanted(2);
    std::vector<std::vector<int>> perColumn(2, std::vector<int>(std::size_t(columns), 0));
    const auto columnOf = [&](std::int64_t ms) {
        // The column whose [start, end) holds ms, as the view divides the span.
        int c = int((ms - from) * columns / (to - from));
        while (c > 0 && ms < from + (to - from) * c / columns) {
            --c;
        }
        while (ms >= from + (to - from) * (c + 1) / columns) {
            ++c;
        }
        return c;
    };
    std::size_t i = series.firstAtOrAfter(from);
    for (int c = 0; c < columns; ++c) {
        const std::int64_t end = from + (to - from) * (c + 1) / columns;
        // The column's readings are i up to but not including j, and the next column goes on from
        // j.
        std::size_t j = i;
        while (j < series.size() && series.msAt(j) < end) {
            ++j;
        }
        if (j == i) {
            continue;
        }
        for (int v = 0; v < 2; ++v) {
            const auto at = [&](std::size_t k) {
                return double(v == 0 ? series.concentrationAt(k) : series.voltageAt(k));
            };
            std::size_t lo = i;
            std::size_t hi = i;
            for (std::size_t k = i; k < j; ++k) {
                // The strict comparison keeps the earliest of equal values, and the view has to
                // choose the same one.
                lo = at(k) < at(lo) ? k : lo;
                hi = at(k) > at(hi) ? k : hi;
            }
            wanted[v].insert({series.msAt(lo), at(lo)});
            // A reading that is both lowest and highest, such as the only one in its column, is
            // expected once.
            if (hi != lo) {
                wanted[v].insert({series.msAt(hi), at(hi)});
            }
        }
        i = j;
    }
    for (int v = 0; v < 2; ++v) {
        const auto& shown = v == 0 ? view.concentration : view.voltage;
        std::multiset<Reading> got;
        for (std::size_t k = 0; k < shown.size(); ++k) {
            got.insert({shown[k].ms, shown[k].value});
            ++perColumn[v][std::size_t(columnOf(shown[k].ms))];
            if (k > 0) {
                QVERIFY(shown[k - 1].ms <= shown[k].ms);
            }
        }
        QCOMPARE(got, wanted[v]);
        for (int n : perColumn[v]) {
            QVERIFY(n <= 2);
        }
    }
    // Without this check, two empty results would agree and the test would pass.
    QVERIFY(!view.concentration.empty());
}

void TrendSeriesTest::aClockSetBackKeepsTheOrder() {
    TrendSeries series;
    series.append(kStart + 1000, 1, 1);
    // The reading is kept but takes the time of the one before it, since a search by time needs
    // times that do not go down. The search for +1001 then passes both readings at +1000 and finds
    // index 2.
    series.append(kStart + 500, 2, 2);  // the clock went back half a second
    series.append(kStart + 1100, 3, 3);
    QCOMPARE(series.msAt(1), kStart + 1000);
    QCOMPARE(series.firstAtOrAfter(kStart + 1001), std::size_t(2));
}

void TrendSeriesTest::emptyAndOutsideSpans() {
    TrendSeries series;
    QVERIFY(series.view(kStart, kStart + 1000, 100).concentration.empty());
    fill(series, 100, 50, 1);
    QVERIFY(series.view(series.lastMs() + 1, series.lastMs() + 60'000, 100).voltage.empty());
    // The first reading is at kStart exactly, and a span that ends there does not include it.
    QVERIFY(series.view(kStart - 60'000, kStart, 100).voltage.empty());
    // A chart without columns gets no points, even though the span covers the whole series.
    QCOMPARE(series.view(kStart, series.lastMs() + 1, 0).concentration.size(), std::size_t(0));
}

QTEST_GUILESS_MAIN(TrendSeriesTest)
#include "trend_series_test.moc"
