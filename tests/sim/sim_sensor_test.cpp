/*
 * Checks the simulated sensor, which turns a gas concentration into an output voltage in units of
 * 0.1 mV. Gas comes from a schedule or is set by hand, passes through a first-order lag, and is
 * then placed on the line of the module's parameters, shifted by zero error and drift and scaled
 * by a gain factor. Most tests use steadyOutputAt, the output without noise, so that exact values
 * can be expected; the last one compares it with outputAt to measure the noise. Calls that change
 * or advance a sensor carry a time in milliseconds, and later questions about earlier times are
 * answered for that time.
 */
#include <QtTest>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "sim/parameters.h"
#include "sim/sensor.h"

namespace {

// What the carbon monoxide preset assumes: 581.3 mV at no gas, 0.6187 (0.1 mV)
// per raw unit.
constexpr double kPresetZero = 5813;
constexpr double kPresetSlope = (12000.0 - 5813.0) / 10000.0;

// Builds a model from the text form "gas@seconds,...", so "0@0,5000@10" becomes the steps {0, 0}
// and {5000, 10}. An empty text gives no steps at all, which the tests use for a sensor that
// starts without gas. Bad numbers would silently become 0, so the text must be well formed.
sim::SensorModel model(const char* schedule, double tau, double zeroErrorMv = 0,
                       double gainFactor = 1) {
    sim::SensorModel m;
    for (const QString& step : QString(schedule).split(',', Qt::SkipEmptyParts)) {
        m.schedule.push_back({step.section('@', 0, 0).toDouble(), step.section('@', 1).toDouble()});
    }
    m.tauSeconds = tau;
    m.zeroErrorMv = zeroErrorMv;
    m.gainFactor = gainFactor;
    return m;
}

// Rounds to the nearest millisecond: 11.1513 s becomes 11151. What is lost is far below the
// tolerances of the lag test.
std::uint64_t ms(double seconds) {
    return std::uint64_t(std::llround(seconds * 1000));
}

}  // namespace

class SimSensorTest : public QObject {
    Q_OBJECT

private slots:
    // After a step of gas the output has gone 63 % of the way in tau and 90 %
    // in tau * ln 10, whatever the time constant.
    void lagOfTheFirstOrder_data() {
        QTest::addColumn<double>("tau");
        QTest::newRow("half a second") << 0.5;
        QTest::newRow("default 8 s") << 8.0;
        QTest::newRow("30 s") << 30.0;
    }
    void lagOfTheFirstOrder() {
        QFETCH(double, tau);
        constexpr double kStepAt = 10;
        const sim::Sensor sensor(model("0@0,5000@10", tau), sim::Parameters{}, 1);
        const double before = sensor.steadyOutputAt(ms(kStepAt));
        // 5813 + 0.6187 * 5000 = 8906.5, so the whole step is 3093.5 and the output has reached
        // about 7768 after one tau.
        const double after = kPresetZero + kPresetSlope * 5000;
        QCOMPARE(before, kPresetZero);
        // Asking does not move the sensor on. That is why the checks below may ask for a late
        // moment first and an earlier one afterwards.
        const auto share = [&](double seconds) {
            return (sensor.steadyOutputAt(ms(kStepAt + seconds)) - before) / (after - before);
        };
        QVERIFY2(std::abs(share(tau) - 0.632) < 0.002, qPrintable(QString::number(share(tau))));
        // The part still missing after a time t is exp(-t / tau), which is 0.1 at tau * ln 10:
        // 18.4 s for a tau of 8 s.
        const double t90 = tau * std::numbers::ln10;
        QVERIFY2(std::abs(share(t90) - 0.9) < 0.002, qPrintable(QString::number(share(t90))));
        QVERIFY(share(tau / 2) < share(tau));
        // After 20 tau only about 2e-9 of the step is missing.
        QVERIFY(std::abs(share(20 * tau) - 1) < 1e-6);
        // Nothing moves before the step.
        QCOMPARE(sensor.steadyOutputAt(ms(kStepAt) - 1), before);
    }

    // Asked often or seldom, the sensor gives the same output.
    void lagDoesNotDependOnHowOftenItIsAsked() {
        sim::Sensor often(model("0@0,5000@1,1000@7", 4), sim::Parameters{}, 1);
        const sim::Sensor seldom(model("0@0,5000@1,1000@7", 4), sim::Parameters{}, 1);
        // Steps of 37 ms never land on the gas changes at 1000 and 7000 ms (the nearest before the
        // first is 999), so an advance has to split its interval at the change. The other sensor
        // covers the 20 s in one go.
        for (std::uint64_t t = 0; t <= 20'000; t += 37) {
            often.advanceTo(t);
        }
        QVERIFY(std::abs(often.steadyOutputAt(20'000) - seldom.steadyOutputAt(20'000)) < 1e-9);
    }

    void zeroAndGainAgainstThePreset_data() {
        QTest::addColumn<double>("zeroErrorMv");
        QTest::addColumn<double>("gainFactor");
        QTest::addColumn<double>("gas");
        QTest::newRow("as the preset assumes") << 0.0 << 1.0 << 5000.0;
        // 61.87 mV is 618.7 output units, as much as 1000 raw units of gas. The expected output is
        // 5813 + 618.7 + 0.6187 * 1.1 * 5000 = 9834.55.
        QTest::newRow("zero and gain 10 % off") << 61.87 << 1.1 << 5000.0;
        QTest::newRow("zero low, gain low") << -30.0 << 0.8 << 10000.0;
        QTest::newRow("no gas shows the zero") << 25.0 << 1.3 << 0.0;
        QTest::newRow("falling output") << 0.0 << -0.5 << 8000.0;
    }
    void zeroAndGainAgainstThePreset() {
        QFETCH(double, zeroErrorMv);
        QFETCH(double, gainFactor);
        QFETCH(double, gas);
        const sim::Sensor sensor(
            model(qPrintable(QString("%1@0").arg(gas)), 8, zeroErrorMv, gainFactor),
            sim::Parameters{}, 1);
        // The zero error is in mV and the output in 0.1 mV, hence the factor of 10. The gain
        // scales only the gas part, never the zero.
        const double expected = kPresetZero + 10 * zeroErrorMv + kPresetSlope * gainFactor * gas;
        QVERIFY(std::abs(sensor.steadyOutputAt(60'000) - expected) < 1e-6);
    }

    // The zero and slope are taken from the line of the parameters it is given,
    // not from the preset alone.
    void measuredAgainstTheParametersGiven() {
        sim::Parameters oxygen;
        oxygen.values = {10000, 2000, 14000, 1000,
                         3000,  1000, 2,     1};  // 0.2 V at 1000, 1.4 V at 3000
        const sim::Sensor sensor(model("2000@0", 8), oxygen, 1);
        // The line rises by 12000 over 2000 raw units, 6 for each, so gas of 2000 gives 2000 + 6 *
        // 1000 = 8000.
        QVERIFY(std::abs(sensor.steadyOutputAt(1000) - 8000) < 1e-6);
    }

    void startsSettledInTheGasOfTheStart() {
        // A step at time 0 counts as gas that has been there long enough, so the lag of 8 s must
        // not show at the start.
        const sim::Sensor sensor(model("4000@0,0@100", 8), sim::Parameters{}, 1);
        QCOMPARE(sensor.gas(), 4000.0);
        QVERIFY(std::abs(sensor.steadyOutputAt(0) - (kPresetZero + kPresetSlope * 4000)) < 1e-9);
    }

    void noGasBeforeTheFirstStep() {
        // With a tau of 0 the output follows at once, which shows that a step takes effect in its
        // own millisecond, 5000, and not one later.
        const sim::Sensor sensor(model("4000@5", 0), sim::Parameters{}, 1);
        QCOMPARE(sensor.gas(), 0.0);
        QCOMPARE(sensor.steadyOutputAt(4'999), kPresetZero);
        QCOMPARE(sensor.steadyOutputAt(5'000), kPresetZero + kPresetSlope * 4000);
    }

    // A gas set by hand holds until the next step of the schedule.
    void gasSetByHand() {
        sim::Sensor sensor(model("0@0,1000@30", 0), sim::Parameters{}, 1);
        sensor.setGas(5000, 10'000);
        QCOMPARE(sensor.gas(), 5000.0);
        // This moment lies before the change by hand, but setGas has already moved the sensor to
        // 10000, so the new gas is shown.
        QCOMPARE(sensor.steadyOutputAt(9'999), kPresetZero + kPresetSlope * 5000);
        QCOMPARE(sensor.steadyOutputAt(29'999), kPresetZero + kPresetSlope * 5000);
        QCOMPARE(sensor.steadyOutputAt(30'000), kPresetZero + kPresetSlope * 1000);
    }

    void tauChangedOnTheWay() {
        sim::Sensor sensor(model("", 1000), sim::Parameters{}, 1);
        sensor.setGas(5000, 1'000);
        // Hardly moving with a time constant of 1000 s ...
        QVERIFY(sensor.steadyOutputAt(2'000) - kPresetZero < 0.01 * kPresetSlope * 5000);
        // ... and at once with none.
        sensor.setTau(0, 2'000);
        QCOMPARE(sensor.steadyOutputAt(2'001), kPresetZero + kPresetSlope * 5000);
    }

    void driftMovesTheZero_data() {
        QTest::addColumn<double>("unitsPerHour");
        QTest::newRow("up") << 600.0;
        QTest::newRow("down") << -120.0;
    }
    void driftMovesTheZero() {
        QFETCH(double, unitsPerHour);
        sim::Sensor sensor(model("", 8), sim::Parameters{}, 1);
        sensor.setDrift(unitsPerHour, 60'000);
        QCOMPARE(sensor.steadyOutputAt(60'000), kPresetZero);
        // Half an hour later it reads as half an hour's drift of gas.
        const double shift = sensor.steadyOutputAt(60'000 + 1'800'000) - kPresetZero;
        // At 600 units per hour, half an hour makes 300 units of gas, or 300 * 0.6187 = 185.61 in
        // the output.
        QVERIFY(std::abs(shift - kPresetSlope * unitsPerHour / 2) < 1e-6);
        // Setting the drift to 0 stops the movement but keeps the shift gathered so far, which
        // must still be there half an hour later.
        sensor.setDrift(0, 60'000 + 1'800'000);
        QVERIFY(std::abs(sensor.steadyOutputAt(60'000 + 3'600'000) - kPresetZero - shift) < 1e-6);
    }

    // A time before the last the sensor was moved to counts as that one.
    void timeDoesNotRunBack() {
        sim::Sensor sensor(model("0@0,5000@1", 8), sim::Parameters{}, 1);
        sensor.advanceTo(20'000);
        // The two moments would differ clearly if time could run back: 4 s after the step the lag
        // has covered 39 %, 19 s after it 91 %.
        QCOMPARE(sensor.steadyOutputAt(5'000), sensor.steadyOutputAt(20'000));
    }

    void noiseIsSmallAndFromTheSeed() {
        const sim::Sensor sensor(model("5000@0", 8), sim::Parameters{}, 42);
        const sim::Sensor same(model("5000@0", 8), sim::Parameters{}, 42);
        const sim::Sensor other(model("5000@0", 8), sim::Parameters{}, 43);
        constexpr int kSamples = 20'000;
        double sum = 0;
        double squares = 0;
        double largest = 0;
        int differing = 0;
        for (std::uint64_t t = 0; t < kSamples; ++t) {
            // The gas has been settled since time 0, so the steady output does not change and the
            // difference is the noise alone.
            const double noise = sensor.outputAt(t) - sensor.steadyOutputAt(t);
            sum += noise;
            squares += noise * noise;
            largest = std::max(largest, std::abs(noise));
            // Equal seeds must give equal noise at each moment, while another seed may coincide in
            // fewer than 200 of the 20000 samples.
            QCOMPARE(same.outputAt(t), sensor.outputAt(t));
            differing += other.outputAt(t) != sensor.outputAt(t);
        }
        const double mean = sum / kSamples;
        // The deviation comes from the running sums, as the mean of the squares less the square of
        // the mean, so no samples need to be stored.
        const double deviation = std::sqrt(squares / kSamples - mean * mean);
        QVERIFY2(std::abs(mean) < 0.1, qPrintable(QString::number(mean)));
        QVERIFY2(std::abs(deviation - sim::kSensorNoise) < 0.1,
                 qPrintable(QString::number(deviation)));
        // The deviation alone would hide a few wild samples, so the largest one has a limit of its
        // own.
        QVERIFY(largest < 6 * sim::kSensorNoise);
        QVERIFY(differing > kSamples * 99 / 100);
    }
};

QTEST_GUILESS_MAIN(SimSensorTest)
#include "sim_sensor_test.moc"
