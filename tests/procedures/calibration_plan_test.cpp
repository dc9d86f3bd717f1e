/*
 * Checks which calibration plans refusePlan() turns down before a run, and which test points are
 * suggested for a range. Each refusal test fills a plan from a table row, passes it on with the
 * range shown, and looks for a piece of the English failure text. An empty text in the row means
 * the plan must be accepted. The two tables vary different things, the gas cylinder in one and the
 * limits in the other, so that a refusal can be traced to one setting.
 */
#include <QtTest>

#include <optional>

#include "english_failure.h"
#include "procedures/calibration_plan.h"

namespace {

std::chrono::year_month_day day(int y, unsigned m, unsigned d) {
    return std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d};
}

}  // namespace

class CalibrationPlanTest : public QObject {
    Q_OBJECT
private slots:
    void refusal_data();
    void refusal();
    void defaultTestPointsSpanTheRange();
    void limits_data();
    void limits();
};

void CalibrationPlanTest::refusal_data() {
    QTest::addColumn<bool>("span");
    QTest::addColumn<int>("repeatability");
    QTest::addColumn<bool>("hasGas");
    QTest::addColumn<double>("gas");
    QTest::addColumn<int>("expiry");       // day of March 2027; the run is on 2027-03-15
    QTest::addColumn<QString>("refusal");  // empty: accepted

    QTest::newRow("good") << true << 0 << true << 50.0 << 31 << "";
    // A cylinder can still be used on its expiry date; it is refused from the day after.
    QTest::newRow("expires today") << true << 0 << true << 50.0 << 15 << "";
    QTest::newRow("expired yesterday")
        << true << 0 << true << 50.0 << 14 << "cylinder CY-7 expired on 2027-03-14";
    // Zero gas is the low end of the range shown, 5 here. The span gas must lie strictly above it,
    // so 5.0 is refused and 5.1 accepted.
    QTest::newRow("at zero gas") << true << 0 << true << 5.0 << 31 << "at or below zero gas (5)";
    QTest::newRow("below zero gas") << true << 0 << true << 4.9 << 31 << "at or below zero gas";
    QTest::newRow("just above zero gas") << true << 0 << true << 5.1 << 31 << "";
    QTest::newRow("span without gas") << true << 0 << false << 0.0 << 31 << "span needs";
    QTest::newRow("repeatability without gas")
        << false << 6 << false << 0.0 << 31 << "repeatability needs";
    QTest::newRow("zero only, no gas") << false << 0 << false << 0.0 << 31 << "";
    // Neither span nor repeatability needs gas in this plan, but a cylinder that is given is still
    // checked for its date.
    QTest::newRow("expired, check only")
        << false << 0 << true << 50.0 << 1 << "expired on 2027-03-01";
}

void CalibrationPlanTest::refusal() {
    QFETCH(bool, span);
    QFETCH(int, repeatability);
    QFETCH(bool, hasGas);
    QFETCH(double, gas);
    QFETCH(int, expiry);
    QFETCH(QString, refusal);

    CalibrationPlan plan;
    plan.today = day(2027, 3, 15);
    plan.span = span;
    plan.repeatability = repeatability;
    // Without gas the plan's cylinder stays unset, and the row's gas and expiry values go unused.
    if (hasGas) {
        plan.gas = GasCylinder{gas, "CY-7", day(2027, 3, unsigned(expiry))};
    }

    const Result<void> result = refusePlan(plan, ShownRange{5, 25});

    if (refusal.isEmpty()) {
        QVERIFY2(result, inEnglish(result.failure()).c_str());
        // An accepted plan has no failure to read, so the checks below must not run for it.
        return;
    }
    QVERIFY(!result);
    // Only part of the message is compared, which leaves the wording around it free to change.
    QVERIFY2(QString::fromStdString(inEnglish(result.failure())).contains(refusal),
             inEnglish(result.failure()).c_str());
}

void CalibrationPlanTest::defaultTestPointsSpanTheRange() {
    // The points lie at 20, 50 and 80 % of the range, counted from its low end: for 5 to 25 that
    // is 5 + 4 = 9, 5 + 10 = 15 and 5 + 16 = 21.
    QCOMPARE(defaultTestPoints(ShownRange{0, 100}), (std::vector<double>{20, 50, 80}));
    QCOMPARE(defaultTestPoints(ShownRange{5, 25}), (std::vector<double>{9, 15, 21}));
}

void CalibrationPlanTest::limits_data() {
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("zeroBand");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("defaults") << 0.5 << 2.0 << 10.0 << "";
    // The limits must enclose a sensitivity of 1, and both ends count as inside, so 1.0 to 1.0 is
    // the narrowest pair accepted.
    QTest::newRow("exactly the sensitivity found") << 1.0 << 1.0 << 10.0 << "";
    // A lower limit of 0 is refused even though 1 lies between 0 and 2.
    QTest::newRow("no lower limit") << 0.0 << 2.0 << 10.0 << "sensitivity limits";
    QTest::newRow("the sensitivity found outside") << 1.2 << 2.0 << 10.0 << "sensitivity limits";
    QTest::newRow("upper limit below 1") << 0.5 << 0.9 << 10.0 << "sensitivity limits";
    QTest::newRow("no zero band") << 0.5 << 2.0 << 0.0 << "zero band";
}

void CalibrationPlanTest::limits() {
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(double, zeroBand);
    QFETCH(QString, refusal);

    CalibrationPlan plan;
    // With span on, a plan without gas would be refused for that reason, and the limits would not
    // be what decides.
    plan.span = false;
    plan.sensitivityLimits = {low, high};
    plan.zeroBandPercent = zeroBand;

    const Result<void> result = refusePlan(plan, ShownRange{0, 100});

    if (refusal.isEmpty()) {
        QVERIFY2(result, inEnglish(result.failure()).c_str());
        return;
    }
    QVERIFY(!result);
    QVERIFY2(QString::fromStdString(inEnglish(result.failure())).contains(refusal),
             inEnglish(result.failure()).c_str());
}

QTEST_GUILESS_MAIN(CalibrationPlanTest)
#include "calibration_plan_test.moc"
