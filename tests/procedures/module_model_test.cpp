/*
 * Checks the arithmetic that turns a module's parameters into a shown range, a reading for a
 * voltage, proposed voltage registers and a sensitivity ratio. Rows of parameters go in, and the
 * result is compared with worked numbers or, for a refusal, with a piece of its English text. In a
 * parameter set, entries 1 and 2 are voltage-low and voltage-high in 0.1 mV, 3 and 4 the range's
 * ends in raw units, 5 the display factor in thousandths and 6 the decimals. The span test puts
 * its proposal back through a line computed here, apart from the functions under test.
 */
#include <QtTest>

#include <cmath>

#include "english_failure.h"
#include "procedures/module_model.h"

// Lets a parameter set travel through QTest's data table; it has to stand at global scope, before
// the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(ParameterValues)

namespace {

// The concentration shown for `voltage`: the module's line, its display
// factor and its decimals, unrounded.
double shown(const ParameterValues& p, double voltage) {
    // The two voltages must differ, or this divides by zero. A falling output works because both
    // differences turn negative: from 15000 to 10000, a voltage of 12000 gives -3000 * 10000 /
    // -5000 = 6000 raw, shown as 60.00.
    const double line = p[3] + (voltage - p[1]) * (double(p[4]) - p[3]) / (double(p[2]) - p[1]);
    return line * p[5] / 1000 / std::pow(10.0, p[6]);
}

}  // namespace

// Qt Test calls a slot ending in _data first, then the slot of the same name once for each row, so
// the two names must change together.
class ModuleModelTest : public QObject {
    Q_OBJECT
private slots:
    void range_data();
    void range();
    void span_data();
    void span();
    void spanRefused_data();
    void spanRefused();
    void zero_data();
    void zero();
    void lineBelowTheRange_data();
    void lineBelowTheRange();
    void sensitivity_data();
    void sensitivity();
};

void ModuleModelTest::range_data() {
    QTest::addColumn<ParameterValues>("parameters");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("CO, 2 decimals")
        << ParameterValues{10000, 5813, 12000, 0, 10000, 1000, 2, 0} << 0.0 << 100.0 << "";
    QTest::newRow("O2, 1 decimal")
        << ParameterValues{10000, 4000, 16000, 50, 250, 1000, 1, 1} << 5.0 << 25.0 << "";
    // Refused rows return before low and high are compared, so their 0.0 values only fill the
    // columns.
    QTest::newRow("3 decimals") << ParameterValues{10000, 4000, 16000, 0, 250, 1000, 3, 1} << 0.0
                                << 0.0 << "3 decimals";
    QTest::newRow("empty range") << ParameterValues{10000, 4000, 16000, 250, 250, 1000, 0, 1} << 0.0
                                 << 0.0 << "must rise";
}

void ModuleModelTest::range() {
    QFETCH(ParameterValues, parameters);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(QString, refusal);

    const Result<ShownRange> range = shownRange(parameters);
    if (!refusal.isEmpty()) {
        QVERIFY(!range);
        // The refusal is matched on a fragment of its English text, so rewording a failure message
        // can fail this test.
        QVERIFY2(QString::fromStdString(inEnglish(range.failure())).contains(refusal),
                 inEnglish(range.failure()).c_str());
        return;
    }
    QVERIFY(range);
    QCOMPARE(range->low, low);
    QCOMPARE(range->high, high);
    // The argument is a percentage of the range: for 5.0 to 25.0, 50 gives 15.0.
    QCOMPARE(range->at(50), (low + high) / 2);
}

void ModuleModelTest::span_data() {
    QTest::addColumn<ParameterValues>("parameters");  // voltage-low is the zero
    QTest::addColumn<double>("spanVoltage");
    QTest::addColumn<double>("spanGas");

    const ParameterValues co{10000, 6013, 12000, 0, 10000, 1000, 2, 0};
    QTest::newRow("rising, above mid-range") << co << 10467.0 << 80.0;
    // A rise of 1113 for 20 % of the range means 5565 for all of it, so voltage-high comes to 6013
    // + 5565 = 11578.
    QTest::newRow("rising, below mid-range") << co << 7126.0 << 20.0;
    QTest::newRow("falling") << ParameterValues{10000, 15000, 4000, 0, 10000, 1000, 2, 0} << 12000.0
                             << 60.0;
    // The gas counts from the range's low end: raw 209 is 159 of the 200 units above 50, so
    // voltage-high is 4100 + 7900 * 200 / 159, about 14037.
    QTest::newRow("range not from zero")
        << ParameterValues{10000, 4100, 16000, 50, 250, 1000, 1, 1} << 12000.0 << 20.9;
    // The display factor has to come off the gas first: 6013 + 2987 * 1.05 * 10000 / 4500 is about
    // 12983.
    QTest::newRow("display factor")
        << ParameterValues{10000, 6013, 12000, 0, 10000, 1050, 2, 0} << 9000.0 << 45.0;
    QTest::newRow("no decimals") << ParameterValues{10000, 2000, 12000, 0, 5000, 1000, 0, 0}
                                 << 3000.0 << 400.0;
}

// With the proposed voltage-high the line reads the span gas at the span
// voltage and still reads the range's low end at voltage-low.
void ModuleModelTest::span() {
    QFETCH(ParameterValues, parameters);
    QFETCH(double, spanVoltage);
    QFETCH(double, spanGas);

    const Result<std::uint16_t> high =
        proposedVoltageHigh(parameters, parameters[1], spanVoltage, spanGas);
    // The message asks for failure() only when there is no value.
    QVERIFY2(high, high ? "" : inEnglish(high.failure()).c_str());
    ParameterValues calibrated = parameters;
    calibrated[2] = *high;
    // The width in shown units, so the tolerance follows the row: 0.1 for a range of 100.00, 0.02
    // for one of 20.0.
    const double range = shownRange(calibrated)->span();
    // Within what rounding voltage-high to 0.1 mV moves the reading.
    QVERIFY2(std::abs(shown(calibrated, spanVoltage) - spanGas) < range * 1e-3,
             std::to_string(shown(calibrated, spanVoltage)).c_str());
    // At voltage-low the slope term is exactly zero whatever voltage-high became, so QCOMPARE
    // holds even where the expected reading is 0.
    QCOMPARE(shown(calibrated, parameters[1]),
             parameters[3] * parameters[5] / 1000.0 / std::pow(10.0, parameters[6]));
}

void ModuleModelTest::spanRefused_data() {
    QTest::addColumn<ParameterValues>("parameters");
    QTest::addColumn<double>("spanVoltage");
    QTest::addColumn<double>("spanGas");
    QTest::addColumn<QString>("refusal");

    const ParameterValues co{10000, 6013, 12000, 0, 10000, 1000, 2, 0};
    QTest::newRow("at zero gas") << co << 9000.0 << 0.0 << "at or below";
    QTest::newRow("below the range's low end")
        << ParameterValues{10000, 4100, 16000, 50, 250, 1000, 1, 1} << 9000.0 << 4.0
        << "at or below";
    QTest::newRow("sensor did not move") << co << 6013.2 << 50.0 << "same voltage";
    // 10.00 is a tenth of the range, so the line would need a voltage-high of 6013 + 33987 * 10 =
    // 345883.
    QTest::newRow("beyond the register") << co << 40000.0 << 10.0 << "lies outside 0 to 20000";
    // The same on a falling output: 30000 - 20000 * 10 = -170000.
    QTest::newRow("below the register")
        << ParameterValues{10000, 30000, 12000, 0, 10000, 1000, 2, 0} << 10000.0 << 10.0
        << "lies outside 0 to 20000";
    // Far above the range, a small rise in voltage rounds to none.
    QTest::newRow("flat line") << co << 6017.0 << 1000.0 << "flat";
    // A factor of 0 makes the line show 0 at every voltage, so no voltage-high can fit the gas.
    QTest::newRow("no display factor") << ParameterValues{10000, 6013, 12000, 0, 10000, 0, 2, 0}
                                       << 9000.0 << 50.0 << "display-calibration";
}

void ModuleModelTest::spanRefused() {
    QFETCH(ParameterValues, parameters);
    QFETCH(double, spanVoltage);
    QFETCH(double, spanGas);
    QFETCH(QString, refusal);

    const Result<std::uint16_t> high =
        proposedVoltageHigh(parameters, parameters[1], spanVoltage, spanGas);
    QVERIFY(!high);
    QVERIFY2(QString::fromStdString(inEnglish(high.failure())).contains(refusal),
             inEnglish(high.failure()).c_str());
}

void ModuleModelTest::zero_data() {
    QTest::addColumn<ParameterValues>("parameters");
    QTest::addColumn<double>("zeroVoltage");
    QTest::addColumn<int>("low");   // -1: refused
    QTest::addColumn<int>("high");  // -1: refused

    const ParameterValues co{10000, 5813, 12000, 0, 10000, 1000, 2, 0};
    // 6012.6 rounds to 6013, a shift of 200, and voltage-high moves by the same 200.
    QTest::newRow("20 mV up") << co << 6012.6 << 6013 << 12200;
    QTest::newRow("down to the register's end") << co << 0.4 << 0 << 6187;
    QTest::newRow("falling output")
        << ParameterValues{10000, 15000, 8000, 0, 10000, 1000, 2, 0} << 14800.0 << 14800 << 7800;
    // -0.6 rounds to -1, outside the register, while 0.4 above rounds to 0 and passes.
    QTest::newRow("below 0") << co << -0.6 << -1 << -1;
    QTest::newRow("above 2000 mV") << co << 20000.6 << -1 << -1;
    // The new voltage-low would fit, but its shift of 8001 takes voltage-high to 20001, one past
    // the end.
    QTest::newRow("voltage-high pushed past 2000 mV") << co << 13814.0 << -1 << -1;
    QTest::newRow("voltage-high pushed below 0")
        << ParameterValues{10000, 15000, 8000, 0, 10000, 1000, 2, 0} << 6999.0 << -1 << -1;
}

// The zero shifts both voltages: the slope the module holds stays.
void ModuleModelTest::zero() {
    QFETCH(ParameterValues, parameters);
    QFETCH(double, zeroVoltage);
    QFETCH(int, low);
    QFETCH(int, high);

    const Result<ParameterChanges> changes = proposedZero(parameters, zeroVoltage);
    // A shift is refused as a whole, even where only one of the two voltages leaves the register.
    if (low < 0) {
        QVERIFY(!changes);
        QVERIFY2(
            QString::fromStdString(inEnglish(changes.failure())).contains("outside 0 to 20000"),
            inEnglish(changes.failure()).c_str());
        return;
    }
    QVERIFY2(changes, changes ? "" : inEnglish(changes.failure()).c_str());
    QCOMPARE((*changes)[1], std::optional(std::uint16_t(low)));
    QCOMPARE((*changes)[2], std::optional(std::uint16_t(high)));
    // The other parameters must stay unset, not be set again to the values they hold.
    for (std::size_t i : {0U, 3U, 4U, 5U, 6U, 7U}) {
        QVERIFY(!(*changes)[i]);
    }
}

void ModuleModelTest::lineBelowTheRange_data() {
    QTest::addColumn<ParameterValues>("parameters");
    QTest::addColumn<double>("voltage");
    QTest::addColumn<double>("reading");

    const ParameterValues co{10000, 5813, 12000, 0, 10000, 1000, 2, 0};
    QTest::newRow("at voltage-low") << co << 5813.0 << 0.0;
    QTest::newRow("at voltage-high") << co << 12000.0 << 100.0;
    // 618.7 under voltage-low is a tenth of the 6187 between the voltages, hence a tenth of the
    // range below 0.
    QTest::newRow("below voltage-low, where the module shows 0") << co << 5194.3 << -10.0;
    // Halfway along the line is raw 150; the factor 500 halves it to 75, shown with one decimal as
    // 7.5.
    QTest::newRow("display factor and one decimal")
        << ParameterValues{10000, 4000, 16000, 50, 250, 500, 1, 1} << 10000.0 << 7.5;
}

// The line the parameters draw, unclamped: a reading the module would show
// as 0 stays below the range's low end.
void ModuleModelTest::lineBelowTheRange() {
    QFETCH(ParameterValues, parameters);
    QFETCH(double, voltage);
    QFETCH(double, reading);

    const std::optional<double> line = lineReading(parameters, voltage);
    QVERIFY(line);
    QVERIFY2(std::abs(*line - reading) < 1e-3, std::to_string(*line).c_str());
    // Equal voltages leave the line without a slope, so the result must be empty.
    ParameterValues flat = parameters;
    flat[2] = flat[1];
    QVERIFY(!lineReading(flat, voltage));
}

void ModuleModelTest::sensitivity_data() {
    QTest::addColumn<int>("foundHigh");
    QTest::addColumn<int>("proposedLow");
    QTest::addColumn<int>("proposedHigh");
    QTest::addColumn<double>("ratio");

    // Voltage-low 5813 as found.
    QTest::newRow("the same slope shifted") << 12000 << 6013 << 12200 << 1.0;
    QTest::newRow("half") << 12000 << 5813 << 8906 << 0.5;
    // (0 - 5813) / (12000 - 5813) is negative because the output now falls with the gas.
    QTest::newRow("turned over") << 12000 << 5813 << 0 << -0.9395510;
    // The slope found is the divisor; when it is zero the expected ratio is 0.0.
    QTest::newRow("flat as found") << 5813 << 5813 << 8000 << 0.0;
}

void ModuleModelTest::sensitivity() {
    QFETCH(int, foundHigh);
    QFETCH(int, proposedLow);
    QFETCH(int, proposedHigh);
    QFETCH(double, ratio);

    // Both sets share range, factor and decimals, so the ratio comes down to their voltage
    // differences: 3093 / 6187 for the half row.
    ParameterValues found{10000, 5813, std::uint16_t(foundHigh), 0, 10000, 1000, 2, 0};
    ParameterValues proposed = found;
    proposed[1] = std::uint16_t(proposedLow);
    proposed[2] = std::uint16_t(proposedHigh);
    QVERIFY2(std::abs(sensitivityRatio(found, proposed) - ratio) < 1e-3,
             std::to_string(sensitivityRatio(found, proposed)).c_str());
}

QTEST_GUILESS_MAIN(ModuleModelTest)
#include "module_model_test.moc"
