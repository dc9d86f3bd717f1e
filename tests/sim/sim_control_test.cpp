/*
 * Feeds text commands to a sensor through runControlCommand and checks both the answer and the
 * sensor's state afterwards. An empty string means the command was taken; otherwise the string is
 * the complaint. Effects are read through steadyOutputAt, whose times are in milliseconds, and are
 * compared with a straight line from gas to output. Rejected commands must leave gas, drift and
 * lag as they were.
 */
#include <QtTest>

#include <string>

#include "sim/control_command.h"
#include "sim/parameters.h"
#include "sim/sensor.h"

namespace {

// Expected output is kPresetZero + kPresetSlope * gas for a sensor with no errors: gas 5000 gives
// 5813 + 3093.5 = 8906.5.
constexpr double kPresetZero = 5813;
constexpr double kPresetSlope = 0.6187;

// With no lag, no zero error and a gain of 1, the output sits exactly on the preset line, so a
// test sees only what its own command changed.
sim::Sensor sensorWithoutLag() {
    sim::SensorModel model;
    model.tauSeconds = 0;
    model.zeroErrorMv = 0;
    model.gainFactor = 1;
    return sim::Sensor(model, sim::Parameters{}, 1);
}

}  // namespace

class SimControlTest : public QObject {
    Q_OBJECT

private slots:
    void gas_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("gas");
        QTest::newRow("whole") << "gas 5000" << 5000.0;
        QTest::newRow("none") << "gas 0" << 0.0;
        QTest::newRow("fraction") << "gas 2500.5" << 2500.5;
        QTest::newRow("blanks and a carriage return") << "  gas \t 300 \r" << 300.0;
    }
    void gas() {
        QFETCH(QString, line);
        QFETCH(double, gas);
        auto sensor = sensorWithoutLag();
        // Starting from 777 makes the "gas 0" row meaningful: a new sensor already has gas 0, so a
        // command that did nothing would go unnoticed.
        sensor.setGas(777, 0);
        const std::string error = sim::runControlCommand(sensor, line.toStdString(), 5'000);
        QVERIFY2(error.empty(), error.c_str());
        QCOMPARE(sensor.gas(), gas);
        QCOMPARE(sensor.steadyOutputAt(5'000), kPresetZero + kPresetSlope * gas);
    }

    void tau() {
        auto sensor = sensorWithoutLag();
        QCOMPARE(sim::runControlCommand(sensor, "tau 10", 1'000), std::string());
        QCOMPARE(sim::runControlCommand(sensor, "gas 5000", 2'000), std::string());
        // The reading comes 10 s after the gas step, which is one time constant. A first-order lag
        // has then covered 1 - 1/e = 0.632 of the way, and dividing by the full step of 3093.5
        // gives that share.
        const double share = (sensor.steadyOutputAt(12'000) - kPresetZero) / (kPresetSlope * 5000);
        QVERIFY2(std::abs(share - 0.632) < 0.002, qPrintable(QString::number(share)));
    }

    void drift() {
        auto sensor = sensorWithoutLag();
        // The drift passes through the slope like gas does, so the output falls by 0.6187 * 36,
        // about 22.27.
        QCOMPARE(sim::runControlCommand(sensor, "drift -360", 0), std::string());
        // A tenth of an hour: 36 units down.
        QVERIFY(std::abs(sensor.steadyOutputAt(360'000) - (kPresetZero - kPresetSlope * 36)) <
                1e-6);
    }

    void refused_data() {
        // Each complaint is only a piece of the expected message, as refused() looks for it with
        // contains().
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("empty") << ""
                               << "unknown command ''";
        QTest::newRow("unknown") << "valve open"
                                 << "unknown command 'valve open' (gas, tau or drift)";
        QTest::newRow("upper case") << "GAS 5"
                                    << "unknown command 'GAS 5'";
        QTest::newRow("gas without a value") << "gas"
                                             << "gas takes a concentration of 0 or more, not ''";
        QTest::newRow("gas below 0") << "gas -1"
                                     << "not '-1'";
        QTest::newRow("gas in words") << "gas lots"
                                      << "not 'lots'";
        QTest::newRow("gas with units") << "gas 50ppm"
                                        << "not '50ppm'";
        QTest::newRow("two values") << "gas 5 6"
                                    << "not '5 6'";
        QTest::newRow("gas infinite") << "gas inf"
                                      << "not 'inf'";
        QTest::newRow("tau below 0") << "tau -1"
                                     << "tau takes a time constant from 0 to 86400 seconds";
        QTest::newRow("tau over a day") << "tau 86401"
                                        << "not '86401'";
        QTest::newRow("tau nan") << "tau nan"
                                 << "not 'nan'";
        QTest::newRow("drift without a value") << "drift"
                                               << "drift takes a rate in raw units per hour";
        QTest::newRow("drift infinite") << "drift -inf"
                                        << "not '-inf'";
    }
    void refused() {
        QFETCH(QString, line);
        QFETCH(QString, complaint);
        auto sensor = sensorWithoutLag();
        const std::string error = sim::runControlCommand(sensor, line.toStdString(), 1'000);
        QVERIFY2(QString::fromStdString(error).contains(complaint), error.c_str());
        // Nothing changed: no gas, no drift, no lag.
        QCOMPARE(sensor.gas(), 0.0);
        // A whole hour has passed, so even a small drift rate taken by mistake would show here.
        QCOMPARE(sensor.steadyOutputAt(3'600'000), kPresetZero);
        // The output is read 1 ms after this step; with a time constant left behind by a refused
        // tau it would hardly have moved yet.
        sensor.setGas(1000, 3'600'000);
        QCOMPARE(sensor.steadyOutputAt(3'600'001), kPresetZero + kPresetSlope * 1000);
    }
};

QTEST_GUILESS_MAIN(SimControlTest)
#include "sim_control_test.moc"
