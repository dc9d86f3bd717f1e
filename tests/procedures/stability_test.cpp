#include <QtTest>

#include <cmath>
#include <optional>
#include <random>

#include "procedures/stability.h"

namespace {

// A first-order step of `amplitude` from 0 with time constant `tau` (s), read
// every `pollMs` with normal noise: the time (ms) the watch first calls it
// stable, or nothing within 10 minutes.
std::optional<std::int64_t> firstStable(double amplitude, double tau, double noise,
                                        std::int64_t pollMs, const StabilityRule& rule) {
    StabilityWatch watch(rule, 100);
    std::mt19937 random(3);
    std::normal_distribution<double> normal(0, noise > 0 ? noise : 1);
    for (std::int64_t ms = 0; ms <= 600'000; ms += pollMs) {
        const double value =
            amplitude * (1 - std::exp(-double(ms) / 1000 / tau)) + (noise > 0 ? normal(random) : 0);
        watch.add(ms, value);
        if (watch.stable()) {
            return ms;
        }
    }
    return std::nullopt;
}

// The true slope of that step at `ms`, in units a minute.
double slopeAt(double amplitude, double tau, std::int64_t ms) {
    return std::abs(amplitude) / tau * std::exp(-double(ms) / 1000 / tau) * 60;
}

}  // namespace

class StabilityTest : public QObject {
    Q_OBJECT
private slots:
    void firstOrderStep_data();
    void firstOrderStep();
    void noiseBeyondSpreadNeverSettles();
    void flatButShortIsNotStable();
    void slopeOfALine();
    void restartForgets();
};

void StabilityTest::firstOrderStep_data() {
    QTest::addColumn<double>("amplitude");  // percent of the range
    QTest::addColumn<double>("tau");
    QTest::addColumn<double>("noise");

    QTest::newRow("rising, quiet") << 80.0 << 8.0 << 0.0;
    QTest::newRow("rising, noisy") << 80.0 << 8.0 << 0.2;
    QTest::newRow("falling, noisy") << -50.0 << 20.0 << 0.2;
    QTest::newRow("small step, slow sensor") << 10.0 << 60.0 << 0.1;
}

// The rule ends the wait once the fitted slope over the window is below 1 %
// of the range a minute. On a decaying slope the fit averages the window, so
// when it first passes, the true slope at its end is below the limit and the
// true slope where the window before it began was above it.
void StabilityTest::firstOrderStep() {
    QFETCH(double, amplitude);
    QFETCH(double, tau);
    QFETCH(double, noise);
    const StabilityRule rule;  // 30 s, 1 %/min, 2 % spread
    const std::int64_t poll = 500;

    const std::optional<std::int64_t> stable = firstStable(amplitude, tau, noise, poll, rule);

    QVERIFY(stable);
    QVERIFY(*stable >= rule.windowMs);
    // With noise the fit wanders a little: half the limit either way.
    const double margin = noise > 0 ? 0.5 : 0;
    QVERIFY2(slopeAt(amplitude, tau, *stable) <= 1 + margin, std::to_string(*stable).c_str());
    const std::int64_t earlierStart = *stable - poll - rule.windowMs;
    QVERIFY2(earlierStart < 0 || slopeAt(amplitude, tau, earlierStart) >= 1 - margin,
             std::to_string(*stable).c_str());
}

void StabilityTest::noiseBeyondSpreadNeverSettles() {
    StabilityRule rule;
    rule.spreadPercent = 0.5;
    QVERIFY(!firstStable(50, 8, 0.3, 500, rule));
    rule.spreadPercent = 5;
    QVERIFY(firstStable(50, 8, 0.3, 500, rule));
}

void StabilityTest::flatButShortIsNotStable() {
    StabilityWatch watch(StabilityRule{}, 100);
    for (std::int64_t ms = 0; ms < 30'000; ms += 1000) {
        watch.add(ms, 42);
        QVERIFY(!watch.stable());
    }
    watch.add(30'000, 42);
    QVERIFY(watch.stable());
    QCOMPARE(*watch.slopePerMinute(), 0.0);
    QCOMPARE(watch.spread(), 0.0);
}

// 0.5 a second is 30 a minute; the window keeps the last 30 s only.
void StabilityTest::slopeOfALine() {
    StabilityRule rule;
    rule.windowMs = 30'000;
    StabilityWatch watch(rule, 1000);
    QVERIFY(!watch.slopePerMinute());
    for (std::int64_t ms = 0; ms <= 120'000; ms += 1000) {
        watch.add(1'700'000'000'000 + ms, 10 + 0.5 * double(ms) / 1000);
    }
    QVERIFY(std::abs(*watch.slopePerMinute() - 30) < 1e-6);
    QVERIFY(std::abs(watch.spread() - 15) < 1e-9);
    QCOMPARE(watch.slopeLimit(), 10.0);
    QCOMPARE(watch.spreadLimit(), 20.0);
    QVERIFY(!watch.stable());
}

void StabilityTest::restartForgets() {
    StabilityWatch watch(StabilityRule{}, 100);
    for (std::int64_t ms = 0; ms <= 40'000; ms += 1000) {
        watch.add(ms, 5);
    }
    QVERIFY(watch.stable());
    watch.restart();
    QVERIFY(!watch.slopePerMinute());
    watch.add(41'000, 5);
    QVERIFY(!watch.stable());
}

QTEST_GUILESS_MAIN(StabilityTest)
#include "stability_test.moc"
