/*
 * Checks how a simulated module turns gas into the concentration and voltage registers that a
 * master reads. The sensor's output becomes a voltage, and the module converts that through its
 * range, voltage and display calibration parameters. The first test calls the conversion directly;
 * the others go through read and write requests. They show that a sensor with errors reads wrong
 * until the voltage parameters are rewritten to match it. Request times are in milliseconds, while
 * the gas schedule and the time constant are in seconds.
 */
#include <QtTest>

#include <cmath>
#include <cstdint>

#include "modbus/crc16.h"
#include "sim/module.h"
#include "sim_module_support.h"

// Lets whole parameter sets travel through a test data column.
Q_DECLARE_METATYPE(sim::Parameters)

namespace {

using namespace simtest;

sim::Parameters parameters(int voltageLow, int voltageHigh, int rangeLow, int rangeHigh,
                           int displayCalibration = 1000) {
    sim::Parameters p;
    // The order matters: the position here is the index that write() adds to 0x0A01, so 1 and 2
    // are the range voltages and 5 is the display calibration, in thousandths.
    p.values = {10000,
                std::uint16_t(voltageLow),
                std::uint16_t(voltageHigh),
                std::uint16_t(rangeLow),
                std::uint16_t(rangeHigh),
                std::uint16_t(displayCalibration),
                2,
                0};
    return p;
}

// A module at address 1 whose sensor has sat in `gas` since the start, with
// no lag to wait for.
sim::Module moduleInGas(double gas, double zeroErrorMv, double gainFactor,
                        sim::Faults faults = {}) {
    sim::Settings settings;
    settings.faults = faults;
    settings.sensor.emplace();
    // A single step at second 0, with the time constant of 0 below, gives the full output from the
    // first reading on.
    settings.sensor->schedule = {{gas, 0}};
    settings.sensor->tauSeconds = 0;
    settings.sensor->zeroErrorMv = zeroErrorMv;
    settings.sensor->gainFactor = gainFactor;
    return sim::Module(settings);
}

int registerOf(const Bytes& reply, int k) {
    // Data begins after the address, function and byte count, high byte first. Register 1 is
    // therefore made of bytes 5 and 6.
    return reply[3 + 2 * k] << 8 | reply[4 + 2 * k];
}

// Concentration and voltage as one read reports them.
std::pair<int, int> readingOf(sim::Module& module, std::uint64_t nowMs) {
    const auto reply = module.answer(readRequest(1, 0, 2), kBaud, nowMs);
    // Two registers make 3 + 4 + 2 = 9 bytes. Silence or an exception gives -1 for both, which no
    // register can hold.
    if (!reply || reply->bytes.size() != 9) {
        return {-1, -1};
    }
    return {registerOf(reply->bytes, 0), registerOf(reply->bytes, 1)};
}

bool write(sim::Module& module, int index, int value, std::uint64_t nowMs) {
    const Bytes request = writeRequest(250, 0x0A01 + index, value);
    const auto echo = module.answer(request, kBaud, nowMs);
    // True means only that the write was echoed. A module that ignores writes echoes them too, so
    // its parameters must be checked separately.
    return echo && echo->bytes.size() == 8 && echo->bytes[1] == 6;
}

}  // namespace

class SimGasModuleTest : public QObject {
    Q_OBJECT

private slots:
    void lineThroughTheParameters_data() {
        QTest::addColumn<sim::Parameters>("p");
        QTest::addColumn<int>("voltage");
        QTest::addColumn<int>("expected");
        const auto co = parameters(5813, 12000, 0, 10000);
        QTest::newRow("rising, at voltage-low") << co << 5813 << 0;
        QTest::newRow("rising, at voltage-high") << co << 12000 << 10000;
        QTest::newRow("rising, between") << co << 8907 << 5001;  // 5000.8
        QTest::newRow("rising, past the top") << co << 13000 << 11616;
        // Voltage-low belongs to range-low even when it is the higher voltage: 9500 is halfway
        // from 15000 down to 4000, hence 500, halfway from 100 to 900.
        const auto falling = parameters(15000, 4000, 100, 900);
        QTest::newRow("falling, at voltage-low") << falling << 15000 << 100;
        QTest::newRow("falling, between") << falling << 9500 << 500;
        QTest::newRow("falling, at voltage-high") << falling << 4000 << 900;
        const auto offset = parameters(4000, 16000, 2000, 6000);
        QTest::newRow("range from 2000") << offset << 10000 << 4000;
        QTest::newRow("range from 2000, at its low end") << offset << 4000 << 2000;
        QTest::newRow("display calibration 1100")
            << parameters(0, 10000, 0, 10000, 1100) << 5000 << 5500;
        QTest::newRow("display calibration 1") << parameters(0, 10000, 0, 10000, 1) << 5000 << 5;
        QTest::newRow("display calibration 0") << parameters(0, 10000, 0, 10000, 0) << 5000 << 0;
        QTest::newRow("below the range: 0") << co << 0 << 0;
        // The line would give 1200000 here, far more than a 16-bit register holds. The result
        // stops at 65534 instead of wrapping around.
        QTest::newRow("above the register: 65534")
            << parameters(0, 1000, 0, 60000) << 20000 << 65534;
        // The line alone gives 60000, which fits; doubling it by the calibration does not. The
        // limit therefore has to hold after the scaling.
        QTest::newRow("display calibration past the register")
            << parameters(0, 20000, 0, 60000, 2000) << 20000 << 65534;
        // Equal voltages would mean a division by zero, so the answer is range-low whatever the
        // voltage.
        QTest::newRow("both voltages equal: range-low")
            << parameters(8000, 8000, 300, 900) << 12000 << 300;
    }
    void lineThroughTheParameters() {
        QFETCH(sim::Parameters, p);
        QFETCH(int, voltage);
        QFETCH(int, expected);
        QCOMPARE(int(sim::reportedConcentration(p, std::uint16_t(voltage))), expected);
    }

    // The registers come from the sensor's output read through the module's
    // own parameters.
    void reportsItsSensorThroughItsParameters() {
        auto module = moduleInGas(5000, 0, 1);
        for (std::uint64_t t = 1000; t < 60'000; t += 997) {
            const auto [concentration, voltage] = readingOf(module, t);
            // That is 8906.5. The noise makes single readings stray from it.
            const double expected = 5813 + 0.6187 * 5000;
            QVERIFY2(std::abs(voltage - expected) <= 6 * sim::kSensorNoise,
                     qPrintable(QString::number(voltage)));
            // The concentration must follow from the voltage in the same reply, noise included, so
            // both registers have to come from one sample.
            QCOMPARE(concentration,
                     int(sim::reportedConcentration(module.parameters(), std::uint16_t(voltage))));
            QVERIFY(std::abs(concentration - 5000) <= 20);
        }
    }

    void measuresFromZeroToTwoVolts_data() {
        QTest::addColumn<double>("gain");
        QTest::addColumn<int>("voltage");
        // The sums lie well outside the limits: 5813 + 18561 = 24374 is held at 20000, and 5813 -
        // 18561 = -12748 at 0. One count is 0.1 mV.
        QTest::newRow("past 2 V") << 3.0 << 20000;
        QTest::newRow("below 0 V") << -3.0 << 0;
    }
    void measuresFromZeroToTwoVolts() {
        QFETCH(double, gain);
        QFETCH(int, voltage);
        auto module = moduleInGas(10000, 0, gain);
        QCOMPARE(readingOf(module, 1000).second, voltage);
    }

    void straightFromThePresetItReadsWrong() {
        // The zero error of 61.87 mV is 618.7 counts, so the output is 5813 + 618.7 + 3402.85 =
        // 9834.55. The preset line turns that into 6500.
        auto module = moduleInGas(5000, 61.87, 1.1);
        const auto [concentration, voltage] = readingOf(module, 1000);
        Q_UNUSED(voltage);
        // 10 % of the span too high at zero, and 10 % more on top of 5000.
        QVERIFY2(std::abs(concentration - 6500) <= 20, qPrintable(QString::number(concentration)));
    }

    // Writing the range voltages where the sensor really is puts the reading
    // right: a rising and a falling sensor.
    void writingTheVoltagesPutsItRight_data() {
        QTest::addColumn<double>("zeroErrorMv");
        QTest::addColumn<double>("gain");
        QTest::newRow("rising, zero and gain 10 % off") << 61.87 << 1.1;
        QTest::newRow("rising, low and weak") << -40.0 << 0.7;
        QTest::newRow("falling") << 100.0 << -0.8;
    }
    void writingTheVoltagesPutsItRight() {
        QFETCH(double, zeroErrorMv);
        QFETCH(double, gain);
        auto module = moduleInGas(5000, zeroErrorMv, gain);
        // The factor 10 turns millivolts into counts of 0.1 mV. These are the true outputs at gas
        // 0 and 10000, the ends of the preset range; the first row gives 6431.7 and 13237.4.
        const double zero = 5813 + 10 * zeroErrorMv;
        const double full = zero + 0.6187 * gain * 10000;
        const int before = readingOf(module, 1000).first;
        // Makes sure the reading starts out clearly wrong, or the later check would prove nothing.
        QVERIFY(std::abs(before - 5000) > 100);
        QVERIFY(write(module, 1, int(std::lround(zero)), 2000));
        QVERIFY(write(module, 2, int(std::lround(full)), 3000));
        for (std::uint64_t t = 4000; t < 30'000; t += 1009) {
            const int after = readingOf(module, t).first;
            QVERIFY2(std::abs(after - 5000) <= 25, qPrintable(QString::number(after)));
        }
        // And the display calibration scales what it reports.
        QVERIFY(write(module, 5, 500, 40'000));
        QVERIFY(std::abs(readingOf(module, 41'000).first - 2500) <= 15);
    }

    // A module that keeps its values or refuses the writes goes on reading as
    // before.
    void writeFaultsLeaveTheReading_data() {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("refuses writes") << true;
        QTest::newRow("ignores writes") << false;
    }
    void writeFaultsLeaveTheReading() {
        QFETCH(bool, refuse);
        sim::Faults faults;
        (refuse ? faults.refuseWrites : faults.ignoreWrites) = 1;
        auto module = moduleInGas(5000, 61.87, 1.1, faults);
        auto sound = moduleInGas(5000, 61.87, 1.1);
        // The value is the voltage-low that would suit this sensor, so taking it would shift the
        // reading. A refusing module answers with an exception and write() gives false; an
        // ignoring one echoes it and gives true.
        QCOMPARE(write(module, 1, 6432, 2000), !refuse);
        QCOMPARE(module.parameters().voltageLow(), std::uint16_t(5813));
        // Both registers must match those of a module with the same sensor that was never written
        // to.
        QCOMPARE(readingOf(module, 3000), readingOf(sound, 3000));
    }

    // Gas that changes shows with the sensor's lag in the registers.
    void followsTheGasWithItsLag() {
        sim::Settings settings;
        settings.sensor.emplace();
        // The gas steps to 5000 at 10 s, so nothing may show at 9 s. At 18 s one time constant has
        // passed and 5000 * 0.632 = 3161 is due.
        settings.sensor->schedule = {{0, 0}, {5000, 10}};
        settings.sensor->zeroErrorMv = 0;
        settings.sensor->gainFactor = 1;
        sim::Module module(settings);  // tau 8 s
        QVERIFY(readingOf(module, 9'000).first <= 10);
        const int atTau = readingOf(module, 18'000).first;
        QVERIFY2(std::abs(atTau - 3161) <= 25, qPrintable(QString::number(atTau)));
        QVERIFY(std::abs(readingOf(module, 100'000).first - 5000) <= 20);
        QVERIFY(module.sensor());
        // The change is made through the module's own sensor and takes milliseconds, unlike the
        // schedule. After another 8 s, 5000 / e = 1839 of the old level remains.
        module.sensor()->setGas(0, 100'000);
        QVERIFY(std::abs(readingOf(module, 108'000).first - 1839) <= 25);
    }

    void noSensorWithoutGas() {
        auto module = moduleWith();
        // A sensor exists only if the settings hold one, so callers must test the pointer before
        // using it.
        QVERIFY(!module.sensor());
    }
};

QTEST_GUILESS_MAIN(SimGasModuleTest)
#include "sim_gas_module_test.moc"
