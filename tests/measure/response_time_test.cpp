#include <QtTest>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "measure/response_time.h"

namespace {

constexpr std::int64_t kT0 = 1'700'000'000'000;

using Readings = std::vector<std::pair<int, float>>;  // ms after kT0, concentration

void fill(TrendSeries& series, const Readings& readings) {
    for (auto [ms, value] : readings) {
        series.append(kT0 + ms, value, 0);
    }
}

// A reading every second from -5 s to 60 s: `before` until the gas goes on at
// 0, then the values given, then `after` to the end.
Readings step(float before, std::vector<float> rising, float after) {
    Readings r;
    for (int s = -5; s <= 0; ++s) {
        r.push_back({s * 1000, before});
    }
    int s = 1;
    for (float v : rising) {
        r.push_back({s++ * 1000, v});
    }
    for (; s <= 60; ++s) {
        r.push_back({s * 1000, after});
    }
    return r;
}

}  // namespace

class ResponseTimeTest : public QObject {
    Q_OBJECT
private slots:
    void times_data();
    void times();
    void noTimes_data();
    void noTimes();
};

void ResponseTimeTest::times_data() {
    QTest::addColumn<Readings>("readings");
    QTest::addColumn<int>("gasOnMs");
    QTest::addColumn<int>("settledMs");
    QTest::addColumn<int>("t50");
    QTest::addColumn<int>("t90");
    // 0 -> 100: 50 is reached at 3 s, 90 at 6 s.
    QTest::newRow("step up") << step(0, {10, 30, 50, 70, 85, 90, 95, 99}, 100) << 0 << 60'000
                             << 3000 << 6000;
    // Marked half a second after the last reading before the gas.
    QTest::newRow("mark between readings")
        << step(0, {10, 30, 50, 70, 85, 90, 95, 99}, 100) << 500 << 60'000 << 2500 << 5500;
    // Overshoot: 120 at 4 s is the first to pass 90 % of the settled 100.
    QTest::newRow("overshoot") << step(0, {20, 40, 60, 120, 110, 95}, 100) << 0 << 60'000 << 3000
                               << 4000;
    // 100 -> 20: the step is -80; 50 % is 60, 90 % is 28.
    QTest::newRow("step down") << step(100, {90, 70, 60, 40, 30, 28, 25}, 20) << 0 << 60'000 << 3000
                               << 6000;
    // The settled value is the mean of the last 10 s: 99 x5 and 101 x5 = 100.
    QTest::newRow("settled is a mean")
        << step(0, {50, 89, 90, 95, 98, 99, 99, 99, 99, 99, 101, 101, 101, 101, 101}, 101) << 0
        << 15'000 << 1000 << 3000;
    // Marks only 4 s apart: only the readings after the first mark count.
    QTest::newRow("marks close together")
        << step(0, {40, 80, 100, 100}, 100) << 0 << 4000 << 1000 << 2000;
}

void ResponseTimeTest::times() {
    QFETCH(Readings, readings);
    QFETCH(int, gasOnMs);
    QFETCH(int, settledMs);
    QFETCH(int, t50);
    QFETCH(int, t90);
    TrendSeries series;
    fill(series, readings);
    const ResponseResult result = responseTimes(series, kT0 + gasOnMs, kT0 + settledMs);
    const auto* times = std::get_if<ResponseTimes>(&result);
    QVERIFY(times);
    QCOMPARE(times->t50Ms, std::int64_t(t50));
    QCOMPARE(times->t90Ms, std::int64_t(t90));
}

void ResponseTimeTest::noTimes_data() {
    QTest::addColumn<Readings>("readings");
    QTest::addColumn<int>("gasOnMs");
    QTest::addColumn<int>("settledMs");
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing read before the gas")
        << Readings{{1000, 5}, {2000, 9}} << 0 << 3000 << "通气时还没有读数";
    QTest::newRow("nothing read in the last 10 s")
        << Readings{{-1000, 0}, {1000, 50}} << 0 << 30'000 << "稳定前10秒内没有读数";
    QTest::newRow("no change") << step(7, {}, 7) << 0 << 60'000 << "浓度没有变化";
}

void ResponseTimeTest::noTimes() {
    QFETCH(Readings, readings);
    QFETCH(int, gasOnMs);
    QFETCH(int, settledMs);
    QFETCH(QString, reason);
    TrendSeries series;
    fill(series, readings);
    const ResponseResult result = responseTimes(series, kT0 + gasOnMs, kT0 + settledMs);
    const auto* none = std::get_if<NoResponseTimes>(&result);
    QVERIFY(none);
    QCOMPARE(QString::fromStdString(none->reason), reason);
}

QTEST_GUILESS_MAIN(ResponseTimeTest)
#include "response_time_test.moc"
