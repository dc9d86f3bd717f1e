#include <QtTest>

#include <cmath>

#include "procedures/module_model.h"

Q_DECLARE_METATYPE(ParameterValues)

namespace {

// The concentration shown for `voltage`: the module's line, its display
// factor and its decimals, unrounded.
double shown(const ParameterValues& p, double voltage) {
    const double line = p[3] + (voltage - p[1]) * (double(p[4]) - p[3]) / (double(p[2]) - p[1]);
    return line * p[5] / 1000 / std::pow(10.0, p[6]);
}

}  // namespace

class ModuleModelTest : public QObject {
    Q_OBJECT
private slots:
    void range_data();
    void range();
    void span_data();
    void span();
    void spanRefused_data();
    void spanRefused();
    void zero();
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
        QVERIFY2(QString::fromStdString(range.error()).contains(refusal), range.error().c_str());
        return;
    }
    QVERIFY(range);
    QCOMPARE(range->low, low);
    QCOMPARE(range->high, high);
    QCOMPARE(range->at(50), (low + high) / 2);
}

void ModuleModelTest::span_data() {
    QTest::addColumn<ParameterValues>("parameters");  // voltage-low is the zero
    QTest::addColumn<double>("spanVoltage");
    QTest::addColumn<double>("spanGas");

    const ParameterValues co{10000, 6013, 12000, 0, 10000, 1000, 2, 0};
    QTest::newRow("rising, above mid-range") << co << 10467.0 << 80.0;
    QTest::newRow("rising, below mid-range") << co << 7126.0 << 20.0;
    QTest::newRow("falling") << ParameterValues{10000, 15000, 4000, 0, 10000, 1000, 2, 0} << 12000.0
                             << 60.0;
    QTest::newRow("range not from zero")
        << ParameterValues{10000, 4100, 16000, 50, 250, 1000, 1, 1} << 12000.0 << 20.9;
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
    QVERIFY2(high, high ? "" : high.error().c_str());
    ParameterValues calibrated = parameters;
    calibrated[2] = *high;
    const double range = shownRange(calibrated)->span();
    // Within what rounding voltage-high to 0.1 mV moves the reading.
    QVERIFY2(std::abs(shown(calibrated, spanVoltage) - spanGas) < range * 1e-3,
             std::to_string(shown(calibrated, spanVoltage)).c_str());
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
    QTest::newRow("beyond the register") << co << 40000.0 << 10.0 << "does not fit";
    QTest::newRow("below the register")
        << ParameterValues{10000, 30000, 12000, 0, 10000, 1000, 2, 0} << 10000.0 << 10.0
        << "does not fit";
    // Far above the range, a small rise in voltage rounds to none.
    QTest::newRow("flat line") << co << 6017.0 << 1000.0 << "flat";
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
    QVERIFY2(QString::fromStdString(high.error()).contains(refusal), high.error().c_str());
}

void ModuleModelTest::zero() {
    QCOMPARE(*proposedVoltageLow(6012.6), std::uint16_t(6013));
    QCOMPARE(*proposedVoltageLow(0.4), std::uint16_t(0));
    QVERIFY(!proposedVoltageLow(-0.6));
    QVERIFY(!proposedVoltageLow(65535.5));
}

QTEST_GUILESS_MAIN(ModuleModelTest)
#include "module_model_test.moc"
