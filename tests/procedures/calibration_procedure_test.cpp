#include <QtTest>

#include <cmath>
#include <string>

#include "english_failure.h"
#include "fake_sensor_module.h"
#include "procedures/number_text.h"

Q_DECLARE_METATYPE(ParameterValues)

namespace {

constexpr std::size_t kVoltageLow = 1;
constexpr std::size_t kVoltageHigh = 2;

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

class CalibrationProcedureTest : public QObject {
    Q_OBJECT
private slots:
    void calibrates_data();
    void calibrates();
    void declinedOrCancelledRestoresAsFound_data();
    void declinedOrCancelledRestoresAsFound();
    void failedCheckRestoresAsFound();
    void failedCheckKeptOnRequest();
    void writeThatDoesNotTakeFails();
    void refusesBeforeWriting_data();
    void refusesBeforeWriting();
    void responseTimesFromFoundStep();
    void responseTimesFromHandMark();
    void responseTimesFromTheBenchsSwitch();
    void handStableEndsTheWait();
    void unsettledReadingTimesOut();
    void testPointsRepeatabilityAndDrift();
    void testPointBeyondLimitKeepsCalibration();
    void zeroOutsideTheBandWritesNothing_data();
    void zeroOutsideTheBandWritesNothing();
    void spanAloneKeepsTheZeroAndWaitsForTheGas();
    void zeroSpanAsksForEachGas();
    void spanFaultWritesNothing_data();
    void spanFaultWritesNothing();
    void gasThatNeverComesFailsAtTheWait_data();
    void gasThatNeverComesFailsAtTheWait();
    void zeroAboveTheZeroGasFailsTheCheckBack();
    void zeroKeepsTheSlope();
};

void CalibrationProcedureTest::calibrates_data() {
    QTest::addColumn<ParameterValues>("parameters");
    QTest::addColumn<double>("sensorZero");   // 0.1 mV at the range's low end
    QTest::addColumn<double>("sensitivity");  // 0.1 mV per raw unit
    QTest::addColumn<double>("spanGas");      // unit shown
    QTest::addColumn<double>("noise");

    // The preset's sensor is 20 mV high at zero and 10 % less sensitive.
    QTest::newRow("rising, span above mid-range") << coPreset() << 6013.0 << 0.5568 << 80.0 << 0.0;
    QTest::newRow("rising, span below mid-range") << coPreset() << 6013.0 << 0.5568 << 20.0 << 0.0;
    QTest::newRow("rising, with noise") << coPreset() << 6013.0 << 0.5568 << 50.0 << 2.0;
    // An output that falls as the gas rises: voltage-high below voltage-low.
    const ParameterValues falling{10000, 15000, 8000, 0, 10000, 1000, 2, 0};
    QTest::newRow("falling, span above mid-range") << falling << 15100.0 << -0.66 << 75.0 << 0.0;
    QTest::newRow("falling, span below mid-range") << falling << 15100.0 << -0.66 << 25.0 << 0.0;
    // Oxygen from 5.0 to 25.0 %, one decimal: zero gas is the range's low end.
    QTest::newRow("range not from zero") << ParameterValues{10000, 4000, 16000, 50, 250, 1000, 1, 1}
                                         << 4100.0 << 55.0 << 20.9 << 0.0;
    QTest::newRow("range not from zero, falling")
        << ParameterValues{10000, 16000, 4000, 50, 250, 1000, 1, 1} << 15500.0 << -50.0 << 12.0
        << 0.0;
}

// Zero and span leave a module whose sensor is off reading the span gas,
// and put voltage-low and voltage-high where the sensor's own line has the
// range's ends: as near as a reading that still moves by up to 1 % of the
// range a minute lets the run find them.
void CalibrationProcedureTest::calibrates() {
    QFETCH(ParameterValues, parameters);
    QFETCH(double, sensorZero);
    QFETCH(double, sensitivity);
    QFETCH(double, spanGas);
    QFETCH(double, noise);

    SensorModule bench(parameters);
    const double low = parameters[3];
    const double high = parameters[4];
    bench.sensor.zeroVoltage = sensorZero - sensitivity * low;
    bench.sensor.sensitivity = sensitivity;
    bench.sensor.noise = noise;
    bench.sensor.startIn(low);
    ScriptedOperator person(bench);
    BenchRun run(bench, person);

    const RunResult result = run.procedure.run(basicPlan(spanGas));

    QVERIFY2(result.verdict == Verdict::Passed, englishOf(result.reason).c_str());
    QVERIFY(!result.reason);
    const double tolerance = 1 + 3 * noise;
    QVERIFY2(std::abs(bench.parameters()[kVoltageLow] - sensorZero) <= tolerance,
             std::to_string(bench.parameters()[kVoltageLow]).c_str());
    const double sensorHigh = bench.sensor.zeroVoltage + sensitivity * high;
    QVERIFY2(std::abs(bench.parameters()[kVoltageHigh] - sensorHigh) <=
                 tolerance + 0.01 * std::abs(sensorHigh - sensorZero),
             std::to_string(bench.parameters()[kVoltageHigh]).c_str());
    QCOMPARE(result.asLeft, std::optional(bench.parameters()));
    QCOMPARE(result.asFound, std::optional(parameters));
    QCOMPARE(result.proposed, std::optional(bench.parameters()));

    // What the module reads now in span gas, and what the check found.
    const double range = (high - low) / bench.scale();
    QVERIFY(std::abs(bench.shownInGas(spanGas) - spanGas) <= range * 0.002);
    QVERIFY(std::abs(bench.shownInGas(low / bench.scale()) - low / bench.scale()) <= range * 0.002);
    QVERIFY(result.check && result.check->passed);
    QCOMPARE(result.check->applied, spanGas);
    QVERIFY(std::abs(result.check->read - spanGas) <= range * 0.01);

    // Zero gas, span gas, then zero gas again for the recovery.
    QCOMPARE(person.instructions.size(), std::size_t(3));
    QVERIFY(person.instructions[0].zeroGas);
    QCOMPARE(person.instructions[1].concentration, spanGas);
    QVERIFY(person.instructions[2].zeroGas);
    QCOMPARE(person.proposals.size(), std::size_t(2));
    QCOMPARE(person.proposals[0].asFound, parameters);
    QVERIFY(result.t90Ms && result.t10Ms);
    QCOMPARE(run.count(EventKind::Written, ProcedureStep::Zero), 1);
    QCOMPARE(run.count(EventKind::Written, ProcedureStep::Span), 1);
    QCOMPARE(run.count(EventKind::Written, ProcedureStep::Restore), 0);
    QCOMPARE(run.events.back().kind, EventKind::Finished);
}

void CalibrationProcedureTest::declinedOrCancelledRestoresAsFound_data() {
    QTest::addColumn<int>("cancelAfterWrite");  // 0: none, 1: zero, 2: span
    QTest::addColumn<bool>("declineSpan");
    QTest::addColumn<int>("performsBeforeCancel");
    QTest::addColumn<int>("writesExpected");  // including the writes back

    // The zero writes voltage-low and voltage-high, the span voltage-high.
    QTest::newRow("cancel after the zero write") << 1 << false << -1 << 4;
    QTest::newRow("cancel after the span write") << 2 << false << -1 << 5;
    QTest::newRow("span declined after the zero write") << 0 << true << -1 << 4;
    QTest::newRow("cancel at the span instruction") << 0 << false << 1 << 4;
    QTest::newRow("cancel at the first instruction") << 0 << false << 0 << 0;
}

void CalibrationProcedureTest::declinedOrCancelledRestoresAsFound() {
    QFETCH(int, cancelAfterWrite);
    QFETCH(bool, declineSpan);
    QFETCH(int, performsBeforeCancel);
    QFETCH(int, writesExpected);

    SensorModule bench(coPreset());
    bench.sensor.zeroVoltage = 6013;
    bench.sensor.sensitivity = 0.5568;
    ScriptedOperator person(bench);
    person.performsBeforeCancel = performsBeforeCancel;
    BenchRun run(bench, person);
    int writes = 0;
    run.onEvent = [&](const ProcedureEvent& event) {
        if (event.kind == EventKind::Written && ++writes == cancelAfterWrite) {
            run.procedure.cancel();
        }
        if (event.kind == EventKind::Proposed && event.step == ProcedureStep::Span) {
            person.confirms = !declineSpan;
        }
    };

    const RunResult result = run.procedure.run(basicPlan(50));

    QVERIFY2(result.verdict == Verdict::Cancelled, englishOf(result.reason).c_str());
    QCOMPARE(bench.parameters(), coPreset());
    QCOMPARE(result.asLeft, std::optional(coPreset()));
    QCOMPARE(int(bench.writes().size()), writesExpected);
    QCOMPARE(run.count(EventKind::Written, ProcedureStep::Restore), writesExpected > 0 ? 1 : 0);
    QCOMPARE(run.procedure.step(), ProcedureStep::Done);
}

// A module that does not read as the model says: the writes take, the check
// fails, and the values found go back.
void CalibrationProcedureTest::failedCheckRestoresAsFound() {
    SensorModule bench(coPreset());
    bench.sensor.zeroVoltage = 6013;
    bench.sensor.sensitivity = 0.5568;
    bench.readsLow = 0.9;
    ScriptedOperator person(bench);
    BenchRun run(bench, person);

    const RunResult result = run.procedure.run(basicPlan(60));

    QVERIFY2(result.verdict == Verdict::Failed, englishOf(result.reason).c_str());
    QVERIFY2(contains(englishOf(result.reason), "check failed"), englishOf(result.reason).c_str());
    QVERIFY2(contains(englishOf(result.reason), "values found again"),
             englishOf(result.reason).c_str());
    QVERIFY(result.check && !result.check->passed);
    QVERIFY(std::abs(result.check->error + 6) < 0.5);  // 54 read in 60
    QCOMPARE(result.check->limit, 3.0);
    QCOMPARE(person.failures.size(), std::size_t(1));
    QCOMPARE(bench.parameters(), coPreset());
    QCOMPARE(result.asLeft, std::optional(coPreset()));
    QVERIFY(result.proposed && *result.proposed != coPreset());
    QCOMPARE(run.count(EventKind::Written, ProcedureStep::Restore), 1);
    // No recovery after a failed check.
    QCOMPARE(person.instructions.size(), std::size_t(2));
}

void CalibrationProcedureTest::failedCheckKeptOnRequest() {
    SensorModule bench(coPreset());
    bench.sensor.zeroVoltage = 6013;
    bench.sensor.sensitivity = 0.5568;
    bench.readsLow = 0.9;
    ScriptedOperator person(bench);
    person.keeps = true;
    BenchRun run(bench, person);

    const RunResult result = run.procedure.run(basicPlan(60));

    QVERIFY2(result.verdict == Verdict::Failed, englishOf(result.reason).c_str());
    QVERIFY(result.keptFailed);
    QVERIFY2(contains(englishOf(result.reason), "kept"), englishOf(result.reason).c_str());
    QCOMPARE(result.asLeft, result.proposed);
    QCOMPARE(std::optional(bench.parameters()), result.proposed);
    QCOMPARE(run.count(EventKind::Written, ProcedureStep::Restore), 0);
}

// The module echoes every write and keeps what it had: the client's read-back
// catches it at the first write, and the run ends there.
void CalibrationProcedureTest::writeThatDoesNotTakeFails() {
    SensorModule bench(coPreset());
    bench.sensor.zeroVoltage = 6013;
    bench.sensor.sensitivity = 0.5568;
    bench.module.keepsValues = true;
    ScriptedOperator person(bench);
    BenchRun run(bench, person);

    const RunResult result = run.procedure.run(basicPlan(50));

    QVERIFY2(result.verdict == Verdict::Failed, englishOf(result.reason).c_str());
    QVERIFY2(contains(englishOf(result.reason), "read-back differs"),
             englishOf(result.reason).c_str());
    QCOMPARE(bench.parameters(), coPreset());
    QCOMPARE(result.asLeft, std::optional(coPreset()));
    QCOMPARE(person.proposals.size(), std::size_t(1));
}

void CalibrationProcedureTest::refusesBeforeWriting_data() {
    QTest::addColumn<double>("gas");
    QTest::addColumn<int>("expiryDay");  // in January 2027; the run is on the 15th
    QTest::addColumn<bool>("span");
    QTest::addColumn<bool>("hasGas");
    QTest::addColumn<QString>("reason");

    QTest::newRow("expired yesterday") << 50.0 << 14 << true << true << "expired on 2027-01-14";
    QTest::newRow("span gas at zero gas") << 0.0 << 31 << true << true << "at or below zero gas";
    QTest::newRow("span gas below zero gas")
        << -5.0 << 31 << true << true << "at or below zero gas";
    QTest::newRow("span without a gas") << 50.0 << 31 << true << false << "needs the span gas";
    QTest::newRow("expired, check only") << 50.0 << 1 << false << true << "expired";
}

void CalibrationProcedureTest::refusesBeforeWriting() {
    QFETCH(double, gas);
    QFETCH(int, expiryDay);
    QFETCH(bool, span);
    QFETCH(bool, hasGas);
    QFETCH(QString, reason);

    SensorModule bench(coPreset());
    ScriptedOperator person(bench);
    BenchRun run(bench, person);
    CalibrationPlan plan = basicPlan(gas);
    plan.gas->expiry = day(2027, 1, unsigned(expiryDay));
    plan.span = span;
    if (!hasGas) {
        plan.gas.reset();
    }

    const RunResult result = run.procedure.run(plan);

    QVERIFY2(result.verdict == Verdict::Refused, englishOf(result.reason).c_str());
    QVERIFY2(contains(englishOf(result.reason), reason.toStdString().c_str()),
             englishOf(result.reason).c_str());
    QVERIFY(bench.writes().empty());
    QVERIFY(person.instructions.empty());
    QCOMPARE(result.asLeft, std::optional(coPreset()));
}

// Nobody marks 通气: the valve opens 40 s after the instruction, longer than
// the settling window, and the step is found from the readings. T50 and T90
// of a first-order sensor are τ·ln 2 and τ·ln 10, from any point of its way;
// readings come every poll, so the times are those of the next reading.
void CalibrationProcedureTest::responseTimesFromFoundStep() {
    SensorModule bench(coPreset());
    bench.sensor.zeroVoltage = 6013;
    bench.sensor.sensitivity = 0.5568;
    bench.sensor.tauSeconds = 8;
    ScriptedOperator person(bench);
    person.valveDelayUs = 40'000'000;
    BenchRun run(bench, person);

    const RunResult result = run.procedure.run(basicPlan(80));

    QVERIFY2(result.verdict == Verdict::Passed, englishOf(result.reason).c_str());
    QVERIFY(result.t50Ms && result.t90Ms && result.t10Ms);
    const double poll = 500;
    auto near = [&](std::int64_t measured, double truth) {
        return double(measured) >= truth - 2 && double(measured) <= truth + poll + 2;
    };
    QVERIFY2(near(*result.t50Ms, 8000 * std::log(2.0)), std::to_string(*result.t50Ms).c_str());
    QVERIFY2(near(*result.t90Ms, 8000 * std::log(10.0)), std::to_string(*result.t90Ms).c_str());
    QVERIFY2(near(*result.t10Ms, 8000 * std::log(10.0)), std::to_string(*result.t10Ms).c_str());
    QCOMPARE(run.count(EventKind::GasOn, ProcedureStep::Span), 1);
    QCOMPARE(run.count(EventKind::GasOn, ProcedureStep::Recovery), 1);
    // Found after the valve opened, within the time the reading takes to
    // move 5 % of the range and one poll.
    const auto& span =
        *std::find_if(result.steps.begin(), result.steps.end(),
                      [](const StepSummary& s) { return s.step == ProcedureStep::Span; });
    const double openedMs = double(person.valveOpenedUs[1] - 1'000'000) / 1000;
    QVERIFY(span.gasOnMs);
    QVERIFY2(double(*span.gasOnMs) > openedMs && double(*span.gasOnMs) < openedMs + 1500,
             (std::to_string(*span.gasOnMs) + " " + std::to_string(openedMs)).c_str());
}

// The bench switches the gas itself and flushes the chamber for 3 s before
// the run goes on (no reading in between): 通气 is the switch, not a mark by
// hand, and the times count from it, the step from the reading before it.
void CalibrationProcedureTest::responseTimesFromTheBenchsSwitch() {
    SensorModule bench(coPreset());
    bench.sensor.zeroVoltage = 6013;
    bench.sensor.sensitivity = 0.5568;
    struct SwitchingOperator : ScriptedOperator {
        using ScriptedOperator::ScriptedOperator;
        std::function<void(const Instruction&)> switched;
        bool perform(const Instruction& instruction) override {
            const bool performed = ScriptedOperator::perform(instruction);
            bench.line.passUntil(bench.line.nowUs() + 3'000'000);
            switched(instruction);
            return performed;
        }
    } person(bench);
    BenchRun run(bench, person);
    person.switched = [&run](const Instruction& instruction) {
        run.procedure.gasSwitched({instruction.zeroGas ? "zero" : "span", instruction.concentration,
                                   std::nullopt, std::nullopt, 3'000'000});
    };
    CalibrationPlan plan = basicPlan(80);
    plan.recovery = false;

    const RunResult result = run.procedure.run(plan);

    QVERIFY2(result.verdict == Verdict::Passed, englishOf(result.reason).c_str());
    QVERIFY(result.t90Ms);
    // Within a poll and a reading's time on the line of the truth; found
    // from the first reading after the flush instead, it would be 3 s short.
    const double t90 = 8000 * std::log(10.0);
    QVERIFY2(double(*result.t90Ms) >= t90 - 1 && double(*result.t90Ms) <= t90 + 1000,
             std::to_string(*result.t90Ms).c_str());
    const auto& span =
        *std::find_if(result.steps.begin(), result.steps.end(),
                      [](const StepSummary& s) { return s.step == ProcedureStep::Span; });
    QVERIFY(span.gasOnMs);
    QCOMPARE(*span.gasOnMs, (person.valveOpenedUs[1] - 1'000'000) / 1000);
    const auto gasOn = std::find_if(run.events.begin(), run.events.end(), [](const auto& e) {
        return e.kind == EventKind::GasOn && e.step == ProcedureStep::Span;
    });
    QVERIFY(gasOn != run.events.end() && !gasOn->byHand);
    QCOMPARE(run.count(EventKind::GasSwitched, ProcedureStep::Zero), 1);
    QCOMPARE(run.count(EventKind::GasSwitched, ProcedureStep::Span), 1);
}

// 通气 pressed the moment the valve opens: the times count from the mark.
void CalibrationProcedureTest::responseTimesFromHandMark() {
    SensorModule bench(coPreset());
    bench.sensor.zeroVoltage = 6013;
    bench.sensor.sensitivity = 0.5568;
    ScriptedOperator person(bench);
    person.valveDelayUs = 2'300'000;
    BenchRun run(bench, person);
    run.onEvent = [&](const ProcedureEvent& event) {
        // The operator presses 通气 during the first wait after the valve opened.
        if (event.kind == EventKind::Reading && event.step == ProcedureStep::Span &&
            person.valveOpenedUs.size() == 2 &&
            run.count(EventKind::GasOn, ProcedureStep::Span) == 0) {
            bench.line.passUntil(person.valveOpenedUs[1]);
            run.procedure.markGasOn();
        }
    };
    CalibrationPlan plan = basicPlan(80);
    plan.recovery = false;
    plan.stepPercent = 50;  // never found from the readings first

    const RunResult result = run.procedure.run(plan);

    QVERIFY2(result.verdict == Verdict::Passed, englishOf(result.reason).c_str());
    QVERIFY(result.t90Ms);
    const double t90 = 8000 * std::log(10.0);
    QVERIFY2(double(*result.t90Ms) >= t90 - 1 && double(*result.t90Ms) <= t90 + 500,
             std::to_string(*result.t90Ms).c_str());
    QCOMPARE(run.events.end()[-1].kind, EventKind::Finished);
    const auto gasOn =
        std::find_if(run.events.begin(), run.events.end(),
                     [](const ProcedureEvent& e) { return e.kind == EventKind::GasOn; });
    QVERIFY(gasOn != run.events.end());
    QVERIFY(gasOn->byHand);
}

// "稳定" by hand: the zero step ends with the reading it was pressed at, long
// before the rule's window could have filled.
void CalibrationProcedureTest::handStableEndsTheWait() {
    SensorModule bench(coPreset());
    bench.sensor.zeroVoltage = 6013;
    bench.sensor.sensitivity = 0.5568;
    ScriptedOperator person(bench);
    BenchRun run(bench, person);
    int readings = 0;
    run.onEvent = [&](const ProcedureEvent& event) {
        if (event.kind == EventKind::Reading && event.step == ProcedureStep::Zero &&
            ++readings == 3) {
            run.procedure.markStable();
        }
    };
    CalibrationPlan plan = basicPlan(50);
    plan.span = false;
    plan.check = false;

    const RunResult result = run.procedure.run(plan);

    QVERIFY2(result.verdict == Verdict::Passed, englishOf(result.reason).c_str());
    const StepSummary& zero = result.steps.back();
    QCOMPARE(zero.step, ProcedureStep::Zero);
    QVERIFY(zero.settledByHand);
    const auto stable =
        std::find_if(run.events.begin(), run.events.end(),
                     [](const ProcedureEvent& e) { return e.kind == EventKind::Stable; });
    QVERIFY(stable != run.events.end());
    QVERIFY(stable->byHand);
    QCOMPARE(zero.readings, 3);
    QVERIFY(zero.endedMs - zero.startedMs < plan.stability.windowMs);
    QCOMPARE(bench.parameters()[kVoltageLow], std::uint16_t(6013));
}

void CalibrationProcedureTest::unsettledReadingTimesOut() {
    SensorModule bench(coPreset());
    bench.sensor.zeroVoltage = 6013;
    bench.sensor.sensitivity = 0.5568;
    bench.sensor.driftPerSecond = 5;  // about 5 % of the range a minute
    ScriptedOperator person(bench);
    BenchRun run(bench, person);
    CalibrationPlan plan = basicPlan(50);
    plan.stepTimeout = std::chrono::minutes(2);

    const RunResult result = run.procedure.run(plan);

    QVERIFY2(result.verdict == Verdict::Failed, englishOf(result.reason).c_str());
    QVERIFY2(contains(englishOf(result.reason), "did not settle within 120 s"),
             englishOf(result.reason).c_str());
    QVERIFY(bench.writes().empty());
    QVERIFY(std::abs(*run.procedure.slopePerMinute()) > *run.procedure.slopeLimit());
}

void CalibrationProcedureTest::testPointsRepeatabilityAndDrift() {
    SensorModule bench(coPreset());
    bench.sensor.zeroVoltage = 6013;
    bench.sensor.sensitivity = 0.5568;
    bench.sensor.noise = 1;
    ScriptedOperator person(bench);
    BenchRun run(bench, person);
    CalibrationPlan plan = basicPlan(50);
    plan.testPoints = defaultTestPoints(ShownRange{0, 100});
    plan.repeatability = 3;
    plan.zeroDrift = std::chrono::minutes(5);

    const RunResult result = run.procedure.run(plan);

    QVERIFY2(result.verdict == Verdict::Passed, englishOf(result.reason).c_str());
    QCOMPARE(result.testPoints.size(), std::size_t(3));
    const double applied[] = {20, 50, 80};
    for (std::size_t k = 0; k < 3; ++k) {
        QCOMPARE(result.testPoints[k].applied, applied[k]);
        QVERIFY(result.testPoints[k].passed);
        QVERIFY(std::abs(result.testPoints[k].error) < 0.3);
        QCOMPARE(result.testPoints[k].limit, 3.0);
    }
    QVERIFY(result.repeatability);
    QCOMPARE(result.repeatability->readings.size(), std::size_t(3));
    QVERIFY(std::abs(result.repeatability->mean - 50) < 0.3);
    QVERIFY(result.repeatability->relativeStdDevPercent < 0.5);
    QVERIFY(result.zeroDrift);
    QVERIFY(result.zeroDrift->overMs >= 5 * 60'000);
    QVERIFY(std::abs(result.zeroDrift->drift) < 0.2);
    QCOMPARE(run.count(EventKind::Checked, ProcedureStep::TestPoints), 3);
}

// The calibration passed its check; a test point that fails afterwards
// fails the run without taking the calibration back.
void CalibrationProcedureTest::testPointBeyondLimitKeepsCalibration() {
    SensorModule bench(coPreset());
    bench.sensor.zeroVoltage = 6013;
    bench.sensor.sensitivity = 0.5568;
    ScriptedOperator person(bench);
    BenchRun run(bench, person);
    CalibrationPlan plan = basicPlan(50);
    plan.recovery = false;
    plan.testPoints = {10, 90};
    // From the test points on the module reads 5 % low: within the limit at
    // 10, beyond it at 90.
    run.onEvent = [&](const ProcedureEvent& event) {
        if (event.kind == EventKind::StepStarted && event.step == ProcedureStep::TestPoints) {
            bench.readsLow = 0.95;
        }
    };

    const RunResult result = run.procedure.run(plan);

    QVERIFY2(result.verdict == Verdict::Failed, englishOf(result.reason).c_str());
    QVERIFY2(contains(englishOf(result.reason), "at 90 ppm"), englishOf(result.reason).c_str());
    QVERIFY(!contains(englishOf(result.reason), "10 ppm"));
    QCOMPARE(result.asLeft, result.proposed);
    QCOMPARE(std::optional(bench.parameters()), result.proposed);
    QCOMPARE(run.count(EventKind::Written, ProcedureStep::Restore), 0);
}

void CalibrationProcedureTest::zeroOutsideTheBandWritesNothing_data() {
    QTest::addColumn<bool>("withSpan");
    QTest::addColumn<double>("flowing");  // ppm, from the start to the end
    QTest::addColumn<double>("band");     // % of the range

    QTest::newRow("zero in half the range") << false << 50.0 << 10.0;
    QTest::newRow("zero-span in span gas throughout") << true << 50.0 << 10.0;
    QTest::newRow("just outside a narrow band") << false << 6.0 << 5.0;
}

// Span gas where zero gas should be: the zero is never written, and the
// reason names the reading and the band.
void CalibrationProcedureTest::zeroOutsideTheBandWritesNothing() {
    QFETCH(bool, withSpan);
    QFETCH(double, flowing);
    QFETCH(double, band);

    SensorModule bench(coPreset());
    bench.sensor.zeroVoltage = 5813;
    bench.sensor.sensitivity = 0.6187;
    bench.sensor.startIn(flowing * bench.scale());
    ScriptedOperator person(bench);
    person.valveDelayUs = 3'600'000'000;  // the operator never changes the gas
    BenchRun run(bench, person);
    CalibrationPlan plan = basicPlan(50);
    setKind(plan, withSpan ? CalibrationKind::ZeroSpan : CalibrationKind::Zero);
    plan.zeroBandPercent = band;

    const RunResult result = run.procedure.run(plan);

    QVERIFY2(result.verdict == Verdict::Failed, englishOf(result.reason).c_str());
    QVERIFY2(contains(englishOf(result.reason), "outside the zero band"),
             englishOf(result.reason).c_str());
    QVERIFY2(contains(englishOf(result.reason), ("0 ppm ± " + numberText(band) + " ppm").c_str()),
             englishOf(result.reason).c_str());
    QVERIFY(bench.writes().empty());
    QVERIFY(person.proposals.empty());
    QCOMPARE(bench.parameters(), coPreset());
    QCOMPARE(result.asLeft, std::optional(coPreset()));
}

// Span alone: no zero gas asked for, voltage-low untouched, and the readings
// before the gas arrives (40 s after the instruction) do not settle the step.
void CalibrationProcedureTest::spanAloneKeepsTheZeroAndWaitsForTheGas() {
    SensorModule bench(coPreset());
    bench.sensor.zeroVoltage = 5813;
    bench.sensor.sensitivity = 0.5568;  // 10 % less sensitive than the preset
    ScriptedOperator person(bench);
    person.valveDelayUs = 40'000'000;
    BenchRun run(bench, person);
    CalibrationPlan plan = basicPlan(50);
    setKind(plan, CalibrationKind::Span);

    const RunResult result = run.procedure.run(plan);

    QVERIFY2(result.verdict == Verdict::Passed, englishOf(result.reason).c_str());
    QCOMPARE(person.instructions.size(), std::size_t(2));  // span gas, then zero gas back
    QVERIFY(!person.instructions[0].zeroGas);
    QVERIFY(person.instructions[0].awaitsGas);
    QCOMPARE(person.proposals.size(), std::size_t(1));
    QCOMPARE(person.proposals[0].step, ProcedureStep::Span);
    QCOMPARE(bench.parameters()[kVoltageLow], coPreset()[kVoltageLow]);
    QVERIFY(std::abs(bench.shownInGas(50) - 50) <= 0.2);
    QVERIFY(std::abs(bench.shownInGas(0)) <= 0.2);
    const auto& span =
        *std::find_if(result.steps.begin(), result.steps.end(),
                      [](const StepSummary& s) { return s.step == ProcedureStep::Span; });
    QVERIFY(span.gasOnMs);
    QVERIFY(double(*span.gasOnMs) * 1000 >= double(person.valveOpenedUs[0] - 1'000'000));
    QVERIFY(result.recoveryCheck && result.recoveryCheck->passed);
}

// Zero, then span: zero gas taken as it flows, the span gas awaited.
void CalibrationProcedureTest::zeroSpanAsksForEachGas() {
    SensorModule bench(coPreset());
    bench.sensor.zeroVoltage = 6013;
    bench.sensor.sensitivity = 0.5568;
    ScriptedOperator person(bench);
    person.valveDelayUs = 20'000'000;
    BenchRun run(bench, person);
    CalibrationPlan plan = basicPlan(50);
    setKind(plan, CalibrationKind::ZeroSpan);
    plan.recovery = false;

    const RunResult result = run.procedure.run(plan);

    QVERIFY2(result.verdict == Verdict::Passed, englishOf(result.reason).c_str());
    QCOMPARE(person.instructions.size(), std::size_t(2));
    QVERIFY(person.instructions[0].zeroGas);
    QCOMPARE(person.instructions[1].concentration, 50.0);
    QVERIFY(person.instructions[1].awaitsGas);
    QCOMPARE(person.proposals.size(), std::size_t(2));
    // The zero's writes move the reading, not the voltage: 通气 comes from the gas.
    QCOMPARE(run.count(EventKind::GasOn, ProcedureStep::Span), 1);
    const auto gasOn = std::find_if(run.events.begin(), run.events.end(), [](const auto& e) {
        return e.kind == EventKind::GasOn && e.step == ProcedureStep::Span;
    });
    QVERIFY(double(gasOn->ms) * 1000 >= double(person.valveOpenedUs[1] - 1'000'000));
    QVERIFY(!gasOn->byHand);
}

void CalibrationProcedureTest::spanFaultWritesNothing_data() {
    QTest::addColumn<double>("sensitivity");  // of the preset's
    QTest::addColumn<double>("gas");
    QTest::addColumn<double>("low");  // the sensitivity limits
    QTest::addColumn<double>("high");
    QTest::addColumn<QString>("reason");

    QTest::newRow("dead: 10 % of its sensitivity") << 0.1 << 80.0 << 0.5 << 2.0 << "less than half";
    QTest::newRow("turned over") << -1.0 << 50.0 << 0.5 << 2.0 << "rose -";
    QTest::newRow("70 %, limits from 80 %")
        << 0.7 << 50.0 << 0.8 << 1.25 << "sensitivity would be 0.7 times";
    QTest::newRow("2.2 times") << 2.2 << 20.0 << 0.5 << 2.0 << "sensitivity would be 2.2 times";
}

// A sensor no span should hide: the span step fails and writes nothing.
void CalibrationProcedureTest::spanFaultWritesNothing() {
    QFETCH(double, sensitivity);
    QFETCH(double, gas);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(QString, reason);

    SensorModule bench(coPreset());
    bench.sensor.zeroVoltage = 5813;
    bench.sensor.sensitivity = 0.6187 * sensitivity;
    ScriptedOperator person(bench);
    BenchRun run(bench, person);
    CalibrationPlan plan = basicPlan(gas);
    setKind(plan, CalibrationKind::Span);
    plan.sensitivityLimits = {low, high};

    const RunResult result = run.procedure.run(plan);

    QVERIFY2(result.verdict == Verdict::Failed, englishOf(result.reason).c_str());
    QVERIFY2(contains(englishOf(result.reason), "span: "), englishOf(result.reason).c_str());
    QVERIFY2(contains(englishOf(result.reason), reason.toStdString().c_str()),
             englishOf(result.reason).c_str());
    QVERIFY(bench.writes().empty());
    QCOMPARE(bench.parameters(), coPreset());
}

void CalibrationProcedureTest::gasThatNeverComesFailsAtTheWait_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("followsParameters");
    QTest::addColumn<int>("writesBeforeTheWait");

    QTest::newRow("span, the gas flowing from the start")
        << int(CalibrationKind::Span) << true << 0;
    QTest::newRow("zero-span, span gas never opened")
        << int(CalibrationKind::ZeroSpan) << true << 2;
    QTest::newRow("zero-span, a module that ignores its parameters")
        << int(CalibrationKind::ZeroSpan) << false << 2;
}

// No step ever comes: the run ends at the wait, says what it waited for, and
// the module holds the values found.
void CalibrationProcedureTest::gasThatNeverComesFailsAtTheWait() {
    QFETCH(int, kind);
    QFETCH(bool, followsParameters);
    QFETCH(int, writesBeforeTheWait);

    SensorModule bench(coPreset());
    bench.sensor.zeroVoltage = 5913;
    bench.sensor.sensitivity = 0.6187;
    if (!followsParameters) {
        bench.readsLow = 0.5;
    }
    ScriptedOperator person(bench);
    person.valveDelayUs = 3'600'000'000;
    if (kind == int(CalibrationKind::Span)) {
        bench.sensor.startIn(50 * bench.scale());
    }
    BenchRun run(bench, person);
    CalibrationPlan plan = basicPlan(50);
    setKind(plan, CalibrationKind(kind));
    plan.stepTimeout = std::chrono::seconds(90);
    std::int64_t waitFromUs = 0;
    run.onEvent = [&](const ProcedureEvent& event) {
        if (event.kind == EventKind::StepStarted && event.step == ProcedureStep::Span) {
            waitFromUs = bench.line.nowUs();
        }
    };

    const RunResult result = run.procedure.run(plan);

    QVERIFY2(result.verdict == Verdict::Failed, englishOf(result.reason).c_str());
    QVERIFY2(
        contains(englishOf(result.reason), "span: the gas (50 ppm) did not arrive within 90 s"),
        englishOf(result.reason).c_str());
    const std::int64_t waitedUs = bench.line.nowUs() - waitFromUs;
    QVERIFY2(waitedUs >= 90'000'000 && waitedUs < 95'000'000, std::to_string(waitedUs).c_str());
    QCOMPARE(bench.parameters(), coPreset());
    QCOMPARE(result.asLeft, std::optional(coPreset()));
    QCOMPARE(run.count(EventKind::Written, ProcedureStep::Zero), writesBeforeTheWait > 0 ? 1 : 0);
    QCOMPARE(run.count(EventKind::Written, ProcedureStep::Restore),
             writesBeforeTheWait > 0 ? 1 : 0);
}

// A module whose zero sits 30 mV above its sensor's: in zero gas it reports
// the range's low end (it cannot report less), so only the line at the
// measured voltage shows the span run leaving it blind below about 5 ppm.
void CalibrationProcedureTest::zeroAboveTheZeroGasFailsTheCheckBack() {
    ParameterValues found = coPreset();
    found[kVoltageLow] = 6113;
    found[kVoltageHigh] = 12300;
    SensorModule bench(found);
    bench.sensor.zeroVoltage = 5813;
    bench.sensor.sensitivity = 0.6187;
    ScriptedOperator person(bench);
    BenchRun run(bench, person);
    CalibrationPlan plan = basicPlan(50);
    setKind(plan, CalibrationKind::Span);

    const RunResult result = run.procedure.run(plan);

    QVERIFY2(result.verdict == Verdict::Failed, englishOf(result.reason).c_str());
    QVERIFY2(contains(englishOf(result.reason), "back in zero gas failed"),
             englishOf(result.reason).c_str());
    QVERIFY(result.check && result.check->passed);
    QVERIFY(result.recoveryCheck && !result.recoveryCheck->passed);
    QVERIFY(result.recoveryCheck->read < -3);
    QCOMPARE(bench.parameters(), found);
    QCOMPARE(run.count(EventKind::Checked, ProcedureStep::Recovery), 1);
}

// The sensor's zero moved by 20 mV and its sensitivity did not: a zero alone
// puts the module right across the range.
void CalibrationProcedureTest::zeroKeepsTheSlope() {
    SensorModule bench(coPreset());
    bench.sensor.zeroVoltage = 5813 + 200;
    bench.sensor.sensitivity = 0.6187;
    ScriptedOperator person(bench);
    BenchRun run(bench, person);
    CalibrationPlan plan = basicPlan(50);
    setKind(plan, CalibrationKind::Zero);
    plan.gas.reset();

    const RunResult result = run.procedure.run(plan);

    QVERIFY2(result.verdict == Verdict::Passed, englishOf(result.reason).c_str());
    QCOMPARE(bench.parameters()[kVoltageLow], std::uint16_t(6013));
    QCOMPARE(bench.parameters()[kVoltageHigh], std::uint16_t(12200));
    for (double gas : {20.0, 50.0, 100.0}) {
        QVERIFY2(std::abs(bench.shownInGas(gas) - gas) <= 0.02,
                 std::to_string(bench.shownInGas(gas)).c_str());
    }
}

QTEST_GUILESS_MAIN(CalibrationProcedureTest)
#include "calibration_procedure_test.moc"
