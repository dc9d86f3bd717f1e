/*
 * Checks how the inputs of a calibration form are turned into a plan or refused with a reason. The
 * tests start from goodInputs(), a set that planFrom accepts, and most data rows change a single
 * input through with(), so a refusal can be traced to that input. planFrom returns a variant: the
 * tests look for a CalibrationPlan with the expected values, or for a RefusedInput with its reason
 * and the texts it quotes. The last test also reads the order of steps from the finished plan with
 * stepsOf.
 */
#include <QtTest>

#include <variant>

#include "session/plan_inputs.h"

namespace {

// Nothing is checked here; year/month/day builds even an impossible date without complaint, so
// callers have to pass a real one.
std::chrono::year_month_day day(int y, unsigned m, unsigned d) {
    return std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d};
}

// The inputs of a zero and span run with a cylinder good until next year,
// on 2026-12-15.
PlanInputs goodInputs() {
    // Inputs not set here keep the defaults of PlanInputs. Among them are the test points and the
    // range: unless a row sets them, no test points are planned.
    PlanInputs inputs;
    inputs.kind = CalibrationKind::ZeroSpan;
    inputs.station = "1";
    inputs.gas = 50;
    inputs.cylinder = "CY-42";
    inputs.expiry = "2027-06-30";
    inputs.today = day(2026, 12, 15);
    return inputs;
}

// One input changed from the good ones, as a user could give it.
PlanInputs with(const QString& input, const QString& value) {
    PlanInputs inputs = goodInputs();
    const std::string text = value.toStdString();
    const double number = value.toDouble();
    if (input == "station") {
        inputs.station = text;
    } else if (input == "kind") {
        inputs.kind = CalibrationKind(value.toInt());
    } else if (input == "no gas") {
        // Here the value carries the kind of calibration as a number, since the refusal for
        // missing gas is tried with more than one kind.
        inputs.gas.reset();
        inputs.kind = CalibrationKind(value.toInt());
    } else if (input == "gas") {
        inputs.gas = number;
    } else if (input == "expiry") {
        inputs.expiry = text;
    } else if (input == "tolerance") {
        inputs.tolerancePercent = number;
    } else if (input == "zero band") {
        inputs.zeroBandPercent = number;
    } else if (input == "sensitivity") {
        // The value holds both limits, low then high: "0.5,101" becomes 0.5 and 101. It must
        // contain a comma, or limits[1] would be out of range.
        const QStringList limits = value.split(',');
        inputs.sensitivityLimits = {limits[0].toDouble(), limits[1].toDouble()};
    } else if (input == "step") {
        inputs.stepPercent = number;
    } else if (input == "wait") {
        inputs.waitSeconds = number;
    } else if (input == "window") {
        inputs.windowSeconds = number;
    } else if (input == "slope") {
        inputs.slopePercentPerMinute = number;
    } else if (input == "test points") {
        inputs.testPoints = text;
        // On a range from 0 to 100 a percentage equals the reading, so the default points at 20,
        // 50 and 80 % come out as 20, 50 and 80.
        inputs.range = ShownRange{0, 100};
    } else if (input == "test points, range unknown") {
        // The range stays unset, which matters only for an empty list: its default points cannot
        // be worked out without one.
        inputs.testPoints = text;
    } else if (input == "repeatability") {
        inputs.repeatability = value.toInt();
    } else if (input == "zero drift") {
        inputs.zeroDriftSeconds = number;
    } else {
        // Stops the whole test program, so a misspelt input name in a row cannot slip through as
        // unchanged good inputs.
        qFatal("no input %s", qPrintable(input));
    }
    return inputs;
}

}  // namespace

class PlanInputsTest : public QObject {
    Q_OBJECT
private slots:
    void accepted_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("station");
        QTest::addColumn<QList<double>>("testPoints");

        // Blanks around the number are dropped. 250 is also the highest station accepted, as 251
        // is among the refused rows.
        QTest::newRow("station as typed") << "station"
                                          << " 250 " << 250 << QList<double>{};
        // A fraction of zero still makes a whole number, so "7.0" is station 7, while "2.5" is
        // refused below.
        QTest::newRow("station with a zero fraction") << "station"
                                                      << "7.0" << 7 << QList<double>{};
        // The ASCII comma, the full-width comma, the mark 、 and a plain blank all separate points,
        // alone or together, as in the comma and blank after 10.
        QTest::newRow("test points with commas of both widths and 、")
            << "test points"
            << "10, 20，30、40 50" << 1 << QList<double>{10, 20, 30, 40, 50};
        // Separators with nothing between them add no point and no error: only 10 and 20 remain.
        QTest::newRow("test points with empty entries")
            << "test points"
            << " ,10,,，20 " << 1 << QList<double>{10, 20};
        QTest::newRow("test points with a sign and an exponent")
            << "test points"
            << "+1e1, .5, -2" << 1 << QList<double>{10, 0.5, -2};
        // A list that is given but blank asks for the default points, unlike the station rows,
        // where no list is given and none are planned.
        QTest::newRow("no test points listed: 20, 50 and 80 % of the range")
            << "test points"
            << "  " << 1 << QList<double>{20, 50, 80};
    }
    void accepted() {
        QFETCH(QString, input);
        QFETCH(QString, value);
        QFETCH(int, station);
        QFETCH(QList<double>, testPoints);
        const auto planned = planFrom(with(input, value));
        // Checked before std::get, which would throw on a refusal where this reports a failed
        // check.
        QVERIFY(std::holds_alternative<CalibrationPlan>(planned));
        const CalibrationPlan& plan = std::get<CalibrationPlan>(planned);
        QCOMPARE(int(plan.station), station);
        QCOMPARE(QList<double>(plan.testPoints.begin(), plan.testPoints.end()), testPoints);
    }

    void refused_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("why");
        QTest::addColumn<QStringList>("given");
        const auto row = [](const char* name, const char* input, const char* value, PlanRefusal why,
                            QStringList given) {
            QTest::newRow(name) << input << value << int(why) << given;
        };
        // Kept in local variables because row() receives bare pointers from constData(), which are
        // valid only while the byte arrays live.
        const auto zeroSpan = QString::number(int(CalibrationKind::ZeroSpan)).toLatin1();
        const auto span = QString::number(int(CalibrationKind::Span)).toLatin1();
        row("station 0", "station", "0", PlanRefusal::StationNotAnAddress, {"0"});
        row("station 251", "station", "251", PlanRefusal::StationNotAnAddress, {"251"});
        row("station 2.5", "station", "2.5", PlanRefusal::StationNotAnAddress, {"2.5"});
        row("station as a word", "station", "one", PlanRefusal::StationNotAnAddress, {"one"});
        // An empty input is still quoted, as one empty text; an empty list is expected only where
        // there is no input to quote, as with missing gas.
        row("station empty", "station", "", PlanRefusal::StationNotAnAddress, {""});
        row("station in hexadecimal", "station", "0x10", PlanRefusal::StationNotAnAddress,
            {"0x10"});
        row("zero and span without gas", "no gas", zeroSpan.constData(), PlanRefusal::GasMissing,
            {});
        row("span without gas", "no gas", span.constData(), PlanRefusal::GasMissing, {});
        row("gas 0", "gas", "0", PlanRefusal::GasNotAboveZero, {"0"});
        // The form is right, but February has no 30th day, so reading the three numbers is not
        // enough.
        row("expiry not in the calendar", "expiry", "2027-02-30", PlanRefusal::ExpiryNotADate,
            {"2027-02-30"});
        row("expiry in another form", "expiry", "30.06.2027", PlanRefusal::ExpiryNotADate,
            {"30.06.2027"});
        // One day before the "today" of goodInputs(). The refusal names the cylinder as well as
        // the date; boundsAreInside() covers the day itself.
        row("expired yesterday", "expiry", "2026-12-14", PlanRefusal::CylinderExpired,
            {"CY-42", "2026-12-14"});
        // Numeric inputs are quoted in their short form: the double 0 comes back as "0" and 0.5 as
        // "0.5", without padding zeros.
        row("tolerance 0", "tolerance", "0", PlanRefusal::ToleranceOutOfBounds, {"0"});
        row("tolerance over the range", "tolerance", "101", PlanRefusal::ToleranceOutOfBounds,
            {"101"});
        row("zero band 0", "zero band", "0", PlanRefusal::ZeroBandOutOfBounds, {"0"});
        // The limits 1.2 to 2 leave out 1. Both limits are quoted, also in the next row, where 101
        // is the one beyond its bound.
        row("sensitivity limits without the one found", "sensitivity", "1.2,2",
            PlanRefusal::SensitivityLimitsOutOfBounds, {"1.2", "2"});
        row("sensitivity limit beyond 100", "sensitivity", "0.5,101",
            PlanRefusal::SensitivityLimitsOutOfBounds, {"0.5", "101"});
        row("step 0", "step", "0", PlanRefusal::StepOutOfBounds, {"0"});
        row("wait under a second", "wait", "0.5", PlanRefusal::WaitOutOfBounds, {"0.5"});
        row("window 0", "window", "0", PlanRefusal::WindowOutOfBounds, {"0"});
        row("slope 0", "slope", "0", PlanRefusal::SlopeOutOfBounds, {"0"});
        // Only the entry that cannot be read is quoted, not the whole list: 10 is fine, so the
        // refusal gives "ten".
        row("a test point as a word", "test points", "10，ten", PlanRefusal::TestPointNotANumber,
            {"ten"});
        // Many number parsers read "inf" as a valid double, so a successful conversion alone does
        // not make a test point.
        row("a test point at infinity", "test points", "inf", PlanRefusal::TestPointNotANumber,
            {"inf"});
        row("no test points and no range", "test points, range unknown", "",
            PlanRefusal::TestPointsWithoutRange, {});
        row("repeatability once", "repeatability", "1", PlanRefusal::RepeatabilityOutOfBounds,
            {"1"});
        row("repeatability 31 times", "repeatability", "31", PlanRefusal::RepeatabilityOutOfBounds,
            {"31"});
        row("zero drift 0 s", "zero drift", "0", PlanRefusal::ZeroDriftOutOfBounds, {"0"});
    }
    void refused() {
        QFETCH(QString, input);
        QFETCH(QString, value);
        QFETCH(int, why);
        QFETCH(QStringList, given);
        const auto planned = planFrom(with(input, value));
        QVERIFY(std::holds_alternative<RefusedInput>(planned));
        const RefusedInput& refused = std::get<RefusedInput>(planned);
        QCOMPARE(int(refused.why), why);
        QStringList said;
        for (const std::string& text : refused.given) {
            said << QString::fromStdString(text);
        }
        // The order of the quoted texts counts too, since a message built from them depends on
        // which comes first.
        QCOMPARE(said, given);
    }

    // The bounds themselves are allowed, the expiry day too.
    void boundsAreInside() {
        PlanInputs inputs = goodInputs();
        // The same day as "today": a cylinder may still be used on its expiry day.
        inputs.expiry = "2026-12-15";
        inputs.tolerancePercent = kToleranceBounds.high;
        inputs.zeroBandPercent = kZeroBandBounds.low;
        // The narrowest pair allowed, with the low limit at its highest and the high limit at its
        // lowest.
        inputs.sensitivityLimits = {kSensitivityLowBounds.high, kSensitivityHighBounds.low};
        inputs.waitSeconds = kWaitBounds.low;
        inputs.windowSeconds = kWindowBounds.high;
        inputs.repeatability = int(kRepeatabilityBounds.high);
        inputs.zeroDriftSeconds = kZeroDriftBounds.high;
        QVERIFY(std::holds_alternative<CalibrationPlan>(planFrom(inputs)));
    }

    // What each input becomes in the plan.
    void theInputsMakeThePlan() {
        PlanInputs inputs = goodInputs();
        inputs.station = "11";
        inputs.tolerancePercent = 2;
        inputs.zeroBandPercent = 5;
        inputs.sensitivityLimits = {0.8, 1.25};
        inputs.stepPercent = 8;
        inputs.waitSeconds = 12.5;
        inputs.windowSeconds = 12;
        inputs.slopePercentPerMinute = 0.5;
        inputs.repeatability = 6;
        inputs.zeroDriftSeconds = 600;
        // All inputs are valid together, so a plan is expected; on a refusal std::get throws and
        // nothing below is compared.
        const CalibrationPlan plan = std::get<CalibrationPlan>(planFrom(inputs));
        QCOMPARE(int(plan.station), 11);
        QVERIFY(plan.today == day(2026, 12, 15));
        QVERIFY(plan.gas);
        QCOMPARE(*plan.gas, (GasCylinder{50, "CY-42", day(2027, 6, 30)}));
        QCOMPARE(plan.tolerancePercent, 2.0);
        QCOMPARE(plan.zeroBandPercent, 5.0);
        QCOMPARE(plan.sensitivityLimits, (SensitivityLimits{0.8, 1.25}));
        QCOMPARE(plan.stepPercent, 8.0);
        // Seconds become milliseconds with the fraction kept: 12.5 s is 12500 ms, where rounding
        // to whole seconds first would give 12000 or 13000.
        QCOMPARE(plan.stepTimeout, std::chrono::milliseconds(12'500));
        QCOMPARE(plan.stability.windowMs, std::int64_t{12'000});
        QCOMPARE(plan.stability.slopePercentPerMinute, 0.5);
        QCOMPARE(plan.repeatability, 6);
        // The drift time is optional in the plan, so this checks both that it is set and that 600
        // s became 600000 ms.
        QCOMPARE(plan.zeroDrift, std::optional(std::chrono::milliseconds(600'000)));
    }

    // The steps each kind takes, in order; a check with no gas is made in
    // zero gas.
    void kindsTakeTheirSteps_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("gas");
        QTest::addColumn<QList<int>>("steps");
        using S = ProcedureStep;
        // Turns the steps into ints, the form in which the test collects the steps of the plan, so
        // the two lists compare directly.
        const auto steps = [](std::initializer_list<S> list) {
            QList<int> numbers;
            for (S step : list) {
                numbers << int(step);
            }
            return numbers;
        };
        // In these rows Recovery closes the runs made with gas; the two without gas end at Check.
        QTest::newRow("zero") << int(CalibrationKind::Zero) << false
                              << steps({S::AsFound, S::Zero, S::Check});
        QTest::newRow("span") << int(CalibrationKind::Span) << true
                              << steps({S::AsFound, S::Span, S::Check, S::Recovery});
        QTest::newRow("zero and span")
            << int(CalibrationKind::ZeroSpan) << true
            << steps({S::AsFound, S::Zero, S::Span, S::Check, S::Recovery});
        QTest::newRow("check in zero gas")
            << int(CalibrationKind::Check) << false << steps({S::AsFound, S::Check});
    }
    void kindsTakeTheirSteps() {
        QFETCH(int, kind);
        QFETCH(bool, gas);
        QFETCH(QList<int>, steps);
        PlanInputs inputs = goodInputs();
        inputs.kind = CalibrationKind(kind);
        if (!gas) {
            // goodInputs() always has gas, so rows without it have to take it out; otherwise the
            // plan would hold a cylinder and the last comparison would fail.
            inputs.gas.reset();
        }
        const CalibrationPlan plan = std::get<CalibrationPlan>(planFrom(inputs));
        QList<int> taken;
        for (ProcedureStep step : stepsOf(plan)) {
            taken << int(step);
        }
        // Compares the sequence and not just the set, so the zero has to come before the span and
        // the values found before both.
        QCOMPARE(taken, steps);
        QCOMPARE(plan.gas.has_value(), gas);
    }
};

QTEST_GUILESS_MAIN(PlanInputsTest)
#include "plan_inputs_test.moc"
