/*
 * Runs a calibration plan on one module step by step and, when a stop asks for it, writes the
 * values found back. A gas step asks through applyGas, polls in settle until the readings are
 * steady and works on the mean closeSummary takes; zero and span then write through propose. An
 * empty Outcome lets the run go on, a Stop ends it and reaches finish. The steps share held_, the
 * parameters last known to be in the module, and currentGas_, the gas last applied, so their order
 * matters. Marks and cancels set state that the polling loop picks up.
 */
#include "procedures/calibration_procedure.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "measure/response_time.h"
#include "procedures/number_text.h"

namespace {

// A failure as the step it came in names it.
Failure inStep(ProcedureStep step, Failure failure) {
    // Moves the failure out, so it must not run twice; the switch calls it at most once, and the
    // return at the end is reached only when it was not called.
    const auto in = [&](FailureCode code) { return Failure(code, {}, {std::move(failure)}); };
    switch (step) {
        case ProcedureStep::Zero:
            return in(FailureCode::InZeroStep);
        case ProcedureStep::Span:
            return in(FailureCode::InSpanStep);
        case ProcedureStep::Check:
            return in(FailureCode::InCheckStep);
        case ProcedureStep::Recovery:
            return in(FailureCode::InRecoveryStep);
        case ProcedureStep::TestPoints:
            return in(FailureCode::InTestPointsStep);
        case ProcedureStep::Repeatability:
            return in(FailureCode::InRepeatabilityStep);
        case ProcedureStep::ZeroDrift:
            return in(FailureCode::InZeroDriftStep);
        case ProcedureStep::AsFound:
        case ProcedureStep::Restore:
        case ProcedureStep::Done:
            break;
    }
    return failure;
}

std::int64_t toMs(std::chrono::milliseconds duration) {
    return static_cast<std::int64_t>(duration.count());
}

ProcedureEvent eventOf(EventKind kind, ProcedureStep step) {
    ProcedureEvent event;
    event.kind = kind;
    event.step = step;
    return event;
}

}  // namespace

CalibrationProcedure::CalibrationProcedure(ModuleClient& client, LineClock& clock, WallClock wall,
                                           Operator& op)
    : client_(client),
      clock_(clock),
      wall_(std::move(wall)),
      operator_(op),
      series_(std::make_unique<TrendSeries>()) {}

// Gas steps take this before they ask for the gas, so the start covers the operator's time too.
// closeSummary never averages readings from before it.
StepSummary CalibrationProcedure::startSummary(ProcedureStep step) const {
    StepSummary summary;
    summary.step = step;
    summary.startedMs = elapsedMs();
    return summary;
}

void CalibrationProcedure::markGasOn() {
    // The first mark wins: a second press, or a press after the switch has set the mark, does not
    // move it.
    if (!gasMarkMs_) {
        gasMarkMs_ = elapsedMs();
    }
    clock_.wake();
}

// The readings taken before the switch are the step's start, and T50 and
// T90 count from the switch: the chamber's flush is part of the response
// the bench gives the sensor.
void CalibrationProcedure::gasSwitched(const GasSwitch& switched) {
    // The gas may have been flowing for a while when the switch reports, so that time is taken
    // off: at 42000 ms with 1500000 µs of flow the mark is 40500 ms. The floor of 0 keeps the mark
    // inside the run, and a mark already made by hand stands.
    if (awaitingGas_ && !gasMarkMs_) {
        gasMarkMs_ = std::max<std::int64_t>(0, elapsedMs() - switched.flowingUs / 1000);
        gasMarkedBySwitch_ = true;
    }
    ProcedureEvent event = eventOf(EventKind::GasSwitched, step_);
    event.channel = switched.channel;
    event.concentration = switched.concentration;
    event.spanFlow = switched.spanFlow;
    event.diluentFlow = switched.diluentFlow;
    tell(event);
}

// settle clears this flag as it starts, so a press while the gas is still being asked for is
// dropped.
void CalibrationProcedure::markStable() {
    stableMarked_ = true;
    clock_.wake();
}

// The client sees the flag through the callback set in run; poll, applyGas and propose test it
// themselves, so the run stops at the next of these points.
void CalibrationProcedure::cancel() {
    cancelled_ = true;
    clock_.wake();
}

// Nothing until the as-found step has read the range, which the watch is built from.
std::optional<double> CalibrationProcedure::slopeLimit() const {
    if (!watch_) {
        return std::nullopt;
    }
    return watch_->slopeLimit();
}

// Clears what a former run left before the first step, the cancel flag included, so a cancel given
// before the run has no effect on it. startUs_ is set early because elapsedMs counts from it.
RunResult CalibrationProcedure::run(const CalibrationPlan& plan) {
    plan_ = plan;
    result_ = RunResult{};
    result_.plan = plan;
    startUs_ = clock_.nowUs();
    result_.startedWallMs = epochMs(wall_());
    series_ = std::make_unique<TrendSeries>();
    watch_.reset();
    slope_.reset();
    held_.reset();
    written_ = false;
    currentGas_.reset();
    lastReading_.reset();
    lastVoltage_.reset();
    lastReadingMs_.reset();
    awaitingGas_ = false;
    gasMarkMs_.reset();
    gasMarkedBySwitch_ = false;
    stableMarked_ = false;
    cancelled_ = false;

    // The callback reads this object's flag, so it is taken off again once finish is through.
    client_.setCancel([this] { return cancelled_; });
    finish(runSteps());
    client_.setCancel(nullptr);
    return result_;
}

CalibrationProcedure::Outcome CalibrationProcedure::runSteps() {
    // The first Stop ends the loop, and the steps after it are not begun.
    for (ProcedureStep step : stepsOf(plan_)) {
        if (Outcome stop = runStep(step)) {
            return stop;
        }
    }
    return std::nullopt;
}

CalibrationProcedure::Outcome CalibrationProcedure::runStep(ProcedureStep step) {
    switch (step) {
        case ProcedureStep::AsFound:
            return findAsFound();
        case ProcedureStep::Zero:
            return calibrateZero();
        case ProcedureStep::Span:
            return calibrateSpan();
        case ProcedureStep::Check:
            return checkCalibration();
        case ProcedureStep::Recovery:
            return measureRecovery();
        case ProcedureStep::TestPoints:
            return measureTestPoints();
        case ProcedureStep::Repeatability:
            return measureRepeatability();
        case ProcedureStep::ZeroDrift:
            return measureZeroDrift();
        // stepsOf lists neither of these: finish starts the restore itself, and Done only marks
        // the end.
        case ProcedureStep::Restore:
        case ProcedureStep::Done:
            break;
    }
    return std::nullopt;
}

// Reads the module before anything is written and sets up what later steps rely on: asFound for
// the restore, held_ for the line, the range and the watch. A range that cannot be worked out, or
// a plan that refusePlan turns down, ends the run as Refused and not as Failed.
CalibrationProcedure::Outcome CalibrationProcedure::findAsFound() {
    begin(ProcedureStep::AsFound);
    const Result<ModuleReading> reading = client_.readRegisters(plan_.station);
    if (!reading) {
        return Stop{Verdict::Failed, reading.failure()};
    }
    result_.asFoundReading = *reading;
    result_.asFound = reading->parameters;
    held_ = reading->parameters;
    result_.unit = std::string(unitText(reading->parameters[kUnitTypeParameter]));
    const Result<ShownRange> range = shownRange(reading->parameters);
    if (!range) {
        return Stop{Verdict::Refused, range.failure()};
    }
    result_.range = *range;
    // Must exist before the first poll, which adds its reading to the watch.
    watch_.emplace(plan_.stability, range->span());
    if (const Result<void> refused = refusePlan(plan_, *range); !refused) {
        return Stop{Verdict::Refused, refused.failure()};
    }

    // This single reading also fills lastVoltage_, so the first gas asked for has a voltage to be
    // compared with.
    StepSummary summary = startSummary(ProcedureStep::AsFound);
    if (Outcome stop = poll(summary)) {
        return stop;
    }
    closeSummary(summary);
    return std::nullopt;
}

CalibrationProcedure::Outcome CalibrationProcedure::calibrateZero() {
    begin(ProcedureStep::Zero);
    StepSummary summary = startSummary(ProcedureStep::Zero);
    if (Outcome stop =
            applyGas(ProcedureStep::Zero, result_.range->low, true, "请通入零点气，等待读数稳定")) {
        return stop;
    }
    if (Outcome stop = settle(ProcedureStep::Zero, summary)) {
        return stop;
    }
    result_.zeroVoltage = summary.settledVoltage;
    // Judged on the values found: a gas that is not zero gas must not
    // become the module's zero, whatever an earlier run left in it.
    const std::optional<double> reading = lineReading(*result_.asFound, summary.settledVoltage);
    // The edge of the band still passes: with a low end of 0 and a band of 10, a settled reading
    // of 10 goes on and 10.5 fails. A voltage the line cannot turn into a reading fails too, under
    // its own code.
    const double band = result_.range->part(plan_.zeroBandPercent);
    if (!reading || std::abs(*reading - result_.range->low) > band) {
        const std::vector<std::string> bandValues = {gasText(result_.range->low), gasText(band)};
        return Stop{Verdict::Failed,
                    inStep(ProcedureStep::Zero,
                           reading ? Failure(FailureCode::ZeroOutsideBand,
                                             {gasText(*reading), bandValues[0], bandValues[1]})
                                   : Failure(FailureCode::ZeroUnreadable, bandValues))};
    }
    const Result<ParameterChanges> zero = proposedZero(*held_, summary.settledVoltage);
    if (!zero) {
        return Stop{Verdict::Failed, inStep(ProcedureStep::Zero, zero.failure())};
    }
    return propose(ProcedureStep::Zero, *zero, summary.settledVoltage);
}

CalibrationProcedure::Outcome CalibrationProcedure::calibrateSpan() {
    begin(ProcedureStep::Span);
    // Present here because refusePlan turns down a span without a gas.
    const GasCylinder& gas = *plan_.gas;
    StepSummary summary = startSummary(ProcedureStep::Span);
    // The last argument makes the step wait for 通气 even in a run that begins with the span, where
    // no earlier gas is known to differ from this one.
    if (Outcome stop = applyGas(ProcedureStep::Span, gas.concentration, false,
                                "请通入量程气 " + gasText(gas.concentration) + "（钢瓶 " +
                                    gas.cylinder + "），开始通气时按“通气”，等待读数稳定",
                                true)) {
        return stop;
    }
    // The voltage and the gas from before the switch, as applyGas noted them; the rise below is
    // measured from there.
    const double baselineVoltage = gasBaselineVoltage_;
    const double baselineGas = gasBaselineGas_;
    if (Outcome stop = settle(ProcedureStep::Span, summary)) {
        return stop;
    }
    result_.spanVoltage = summary.settledVoltage;
    // There is no start to count from when the operator marked the reading stable before the gas
    // was seen to arrive, so the times stay empty.
    if (summary.gasOnMs) {
        const ResponseResult times = responseTimes(*series_, *summary.gasOnMs, summary.endedMs);
        if (const auto* measured = std::get_if<ResponseTimes>(&times)) {
            result_.t50Ms = measured->t50Ms;
            result_.t90Ms = measured->t90Ms;
        } else {
            result_.responseNote = std::get<NoResponseTimes>(times).reason;
        }
    }
    // A sensor that moves less than half the gas is blinded, poisoned or not
    // in the gas: no span can make it a sensor again.
    const std::optional<double> before = lineReading(*held_, baselineVoltage);
    const std::optional<double> after = lineReading(*held_, summary.settledVoltage);
    // The rise is compared with the change of gas, not with the gas itself. From 0 to a gas of 50
    // it must be at least 25: 24 fails, 25 goes on. In a run without an earlier gas the range's
    // low end stands in for it.
    const double applied = gas.concentration - baselineGas;
    if (!before || !after || *after - *before < applied / 2) {
        return Stop{
            Verdict::Failed,
            inStep(ProcedureStep::Span,
                   before && after ? Failure(FailureCode::SpanRoseTooLittle,
                                             {gasText(*after - *before), gasText(applied)})
                                   : Failure(FailureCode::SpanUnreadable, {gasText(applied)}))};
    }
    // The line runs from the zero the module now holds, so the span fits it
    // whether or not this run moved the zero.
    const Result<std::uint16_t> voltageHigh = proposedVoltageHigh(
        *held_, (*held_)[kVoltageLowParameter], summary.settledVoltage, gas.concentration);
    if (!voltageHigh) {
        return Stop{Verdict::Failed, inStep(ProcedureStep::Span, voltageHigh.failure())};
    }
    ParameterValues proposed = *held_;
    proposed[kVoltageHighParameter] = *voltageHigh;
    // Measured against the values found at the start of the run, not against held_, which a zero
    // step may have changed. A ratio equal to a limit passes, and one that is not a number fails.
    const double ratio = sensitivityRatio(*result_.asFound, proposed);
    const SensitivityLimits& limits = plan_.sensitivityLimits;
    if (!(ratio >= limits.low && ratio <= limits.high)) {
        // The rounding is for the text only: with a limit of 2, a ratio of 2.004 fails although it
        // is told as 2.
        return Stop{Verdict::Failed,
                    inStep(ProcedureStep::Span,
                           Failure(FailureCode::SensitivityOutside,
                                   {numberText(std::round(ratio * 100) / 100),
                                    numberText(limits.low), numberText(limits.high)}))};
    }
    // Only voltage-high is filled in; propose shows the held value for each entry left empty.
    ParameterChanges changes{};
    changes[kVoltageHighParameter] = *voltageHigh;
    return propose(ProcedureStep::Span, changes, summary.settledVoltage);
}

CalibrationProcedure::Outcome CalibrationProcedure::checkCalibration() {
    begin(ProcedureStep::Check);
    StepSummary summary = startSummary(ProcedureStep::Check);
    // After a zero or a span that gas is still the current one, so the check asks for nothing and
    // settles afresh on it with the new values. Only a check on its own asks: for the plan's gas
    // or, without one, for zero gas.
    if (!currentGas_) {
        const bool zeroGas = !plan_.gas;
        const double gas = zeroGas ? result_.range->low : plan_.gas->concentration;
        if (Outcome stop = applyGas(ProcedureStep::Check, gas, zeroGas,
                                    zeroGas ? "请通入零点气，等待读数稳定"
                                            : "请通入标准气 " + gasText(gas) + "，等待读数稳定")) {
            return stop;
        }
    }
    if (Outcome stop = settle(ProcedureStep::Check, summary)) {
        return stop;
    }
    result_.check = judgeSettled(*currentGas_, summary);
    return concludeCheck(ProcedureStep::Check, *result_.check, FailureCode::CheckFailed);
}

// Tells the check and ends the run where it failed.
CalibrationProcedure::Outcome CalibrationProcedure::concludeCheck(ProcedureStep step,
                                                                  const CheckPoint& check,
                                                                  FailureCode what) {
    ProcedureEvent event = eventOf(EventKind::Checked, step);
    event.check = check;
    tell(event);
    if (check.passed) {
        return std::nullopt;
    }
    const Failure why(what, {gasText(check.read), gasText(check.applied), numberText(check.error),
                             numberText(check.limit)});
    // The operator is asked only when this run has written something, as otherwise there is
    // nothing to keep. Keeping the values still ends the run as Failed; the false tells finish not
    // to restore.
    if (written_ && operator_.keepFailed(why)) {
        result_.keptFailed = true;
        return Stop{Verdict::Failed, why.followedBy(Failure(FailureCode::OperatorKeptValues)),
                    false};
    }
    return Stop{Verdict::Failed, why};
}

CalibrationProcedure::Outcome CalibrationProcedure::measureRecovery() {
    begin(ProcedureStep::Recovery);
    StepSummary summary = startSummary(ProcedureStep::Recovery);
    if (Outcome stop = applyGas(ProcedureStep::Recovery, result_.range->low, true,
                                "请关闭量程气，通入零点气，开始通气时按“通气”", true)) {
        return stop;
    }
    if (Outcome stop = settle(ProcedureStep::Recovery, summary)) {
        return stop;
    }
    // T90 of the way back down is the time to within 10 % of the step above zero.
    if (summary.gasOnMs) {
        const ResponseResult times = responseTimes(*series_, *summary.gasOnMs, summary.endedMs);
        if (const auto* measured = std::get_if<ResponseTimes>(&times)) {
            // For a step from 50 down to 0 this is the time at which 5 is reached.
            result_.t10Ms = measured->t90Ms;
        } else if (result_.responseNote.empty()) {
            // A reason left by the span step stands; this one is noted only where there is none
            // yet.
            result_.responseNote = std::get<NoResponseTimes>(times).reason;
        }
    }
    // A zero set above the zero gas reads the range's low end there all the
    // same; the line at the settled voltage shows it.
    result_.recoveryCheck = judgeSettled(result_.range->low, summary);
    return concludeCheck(ProcedureStep::Recovery, *result_.recoveryCheck,
                         FailureCode::RecoveryCheckFailed);
}

// Points beyond the tolerance are gathered and not returned at once, so one bad point does not
// keep the next from being measured. A gas that is not applied or does not settle does end the
// step, with the points judged so far already in the result.
CalibrationProcedure::Outcome CalibrationProcedure::measureTestPoints() {
    begin(ProcedureStep::TestPoints);
    std::vector<Failure> failures;
    for (double gas : plan_.testPoints) {
        StepSummary summary = startSummary(ProcedureStep::TestPoints);
        if (Outcome stop = applyGas(ProcedureStep::TestPoints, gas, gas <= result_.range->low,
                                    "请通入标准气 " + gasText(gas) + "，等待读数稳定")) {
            return stop;
        }
        if (Outcome stop = settle(ProcedureStep::TestPoints, summary)) {
            return stop;
        }
        // Judged on the module's own reading alone, unlike the check, which also weighs the line
        // at the settled voltage.
        const CheckPoint point = judge(gas, summary.settledConcentration);
        result_.testPoints.push_back(point);
        ProcedureEvent event = eventOf(EventKind::Checked, ProcedureStep::TestPoints);
        event.check = point;
        tell(event);
        if (!point.passed) {
            failures.emplace_back(FailureCode::Concentration, std::vector{gasText(gas)});
        }
    }
    if (!failures.empty()) {
        // The calibration itself passed its check: its values stay.
        return Stop{Verdict::Failed,
                    Failure(FailureCode::IndicationErrorBeyondLimit, {}, std::move(failures)),
                    false};
    }
    return std::nullopt;
}

CalibrationProcedure::Outcome CalibrationProcedure::measureRepeatability() {
    begin(ProcedureStep::Repeatability);
    // Present because refusePlan turns down repeatability without a gas.
    const double gas = plan_.gas->concentration;
    Repeatability repeatability;
    for (int k = 1; k <= plan_.repeatability; ++k) {
        // Each round goes to the gas and then back to zero gas, so the next application climbs
        // from zero again. Both have to settle, but only the readings on the gas are counted.
        for (bool zeroGas : {false, true}) {
            const double applied = zeroGas ? result_.range->low : gas;
            StepSummary summary = startSummary(ProcedureStep::Repeatability);
            const std::string text =
                zeroGas ? "请通入零点气，等待读数稳定"
                        : "第 " + std::to_string(k) + "/" + std::to_string(plan_.repeatability) +
                              " 次：请通入标准气 " + gasText(gas) + "，等待读数稳定";
            if (Outcome stop = applyGas(ProcedureStep::Repeatability, applied, zeroGas, text)) {
                return stop;
            }
            if (Outcome stop = settle(ProcedureStep::Repeatability, summary)) {
                return stop;
            }
            if (!zeroGas) {
                repeatability.readings.push_back(summary.settledConcentration);
            }
        }
    }
    const std::vector<double>& r = repeatability.readings;
    repeatability.count = int(r.size());
    // Not 0 when the division below is reached: the step runs only for a count above 0, and each
    // finished round adds one reading.
    const double n = double(r.size());
    repeatability.mean = std::accumulate(r.begin(), r.end(), 0.0) / n;
    double squares = 0;
    for (double value : r) {
        squares += (value - repeatability.mean) * (value - repeatability.mean);
    }
    // The sample deviation divides by n - 1 and so needs two readings. For 49, 50 and 51 the mean
    // is 50 and the squares add up to 2, which gives a deviation of 1, or 2 %. With one reading or
    // a mean of 0 the percentage is not set.
    if (r.size() > 1 && repeatability.mean != 0) {
        repeatability.relativeStdDevPercent =
            std::sqrt(squares / (n - 1)) / std::abs(repeatability.mean) * 100;
    }
    result_.repeatability = repeatability;
    return std::nullopt;
}

CalibrationProcedure::Outcome CalibrationProcedure::measureZeroDrift() {
    begin(ProcedureStep::ZeroDrift);
    StepSummary summary = startSummary(ProcedureStep::ZeroDrift);
    if (Outcome stop = applyGas(ProcedureStep::ZeroDrift, result_.range->low, true,
                                "请通入零点气并保持，等待读数稳定")) {
        return stop;
    }
    if (Outcome stop = settle(ProcedureStep::ZeroDrift, summary)) {
        return stop;
    }
    ZeroDriftResult drift;
    drift.start = summary.settledConcentration;
    // The drift counts from the last settled reading to the last one of the hold, so overMs can be
    // somewhat longer than the time planned.
    const std::int64_t from = summary.endedMs;
    // A second summary keeps the minimum, maximum and closing mean of the hold apart from those of
    // the settling.
    StepSummary held = startSummary(ProcedureStep::ZeroDrift);
    if (Outcome stop = hold(toMs(*plan_.zeroDrift), held)) {
        return stop;
    }
    drift.end = held.settledConcentration;
    // Signed: from 0.2 to 0.5 is 0.3, and a fall is negative. The drift is recorded, not judged,
    // so it cannot fail the run.
    drift.drift = drift.end - drift.start;
    drift.overMs = held.endedMs - from;
    result_.zeroDrift = drift;
    return std::nullopt;
}

void CalibrationProcedure::begin(ProcedureStep step) {
    // Set before anything is told, because the events from poll and gasSwitched carry this step.
    step_ = step;
    tell(eventOf(EventKind::StepStarted, step));
}

// The operator is asked; when the gas differs from the one before, the
// readings count for settling only from 通气, marked or found.
CalibrationProcedure::Outcome CalibrationProcedure::applyGas(ProcedureStep step,
                                                             double concentration, bool zeroGas,
                                                             std::string text, bool awaitGas) {
    // The baseline is noted and the marks are cleared before the operator is asked, since a mark
    // or a switch may come while perform is still running. Clearing them afterwards would lose it.
    awaitingGas_ = awaitGas || (currentGas_ && *currentGas_ != concentration);
    gasBaselineVoltage_ = lastVoltage_.value_or(0);
    gasBaselineGas_ = currentGas_.value_or(result_.range->low);
    gasMarkMs_.reset();
    gasMarkedBySwitch_ = false;
    stableMarked_ = false;
    Instruction instruction;
    instruction.step = step;
    instruction.concentration = concentration;
    instruction.zeroGas = zeroGas;
    instruction.awaitsGas = awaitingGas_;
    instruction.text = std::move(text);
    if (!operator_.perform(instruction) || cancelled_) {
        // A reason given by the operator object makes the run Failed; without one, the gas not
        // being applied counts as a cancel.
        if (std::optional<Failure> why = operator_.whyNotPerformed()) {
            return Stop{Verdict::Failed, std::move(*why)};
        }
        return Stop{Verdict::Cancelled, Failure(FailureCode::CancelledByOperator)};
    }
    // Set only once the gas has been applied, so that the baseline above is still the gas before
    // it.
    currentGas_ = concentration;
    return std::nullopt;
}

// Polls until the settling rule is met or the operator marks the reading stable. The mark is
// accepted even while the gas is still awaited; the rule is not, since the watch gets no readings
// until then.
CalibrationProcedure::Outcome CalibrationProcedure::settle(ProcedureStep step,
                                                           StepSummary& summary) {
    watch_->restart();
    stableMarked_ = false;
    // One limit covers both the wait for the gas and the settling. It is tested after the reading,
    // so a reading that meets the rule just past the limit still counts.
    const std::int64_t deadlineMs = elapsedMs() + toMs(plan_.stepTimeout);
    for (;;) {
        if (Outcome stop = poll(summary)) {
            return stop;
        }
        if (stableMarked_ || (!awaitingGas_ && watch_->stable())) {
            break;
        }
        if (elapsedMs() >= deadlineMs) {
            // Told in seconds: a timeout of 300000 ms becomes 300 s.
            const std::string limit = numberText(double(toMs(plan_.stepTimeout)) / 1000) + " s";
            return Stop{
                Verdict::Failed,
                inStep(step, awaitingGas_
                                 ? Failure(FailureCode::GasDidNotArrive,
                                           {gasText(*currentGas_), limit,
                                            gasText(result_.range->part(plan_.stepPercent))})
                                 : Failure(FailureCode::DidNotSettle, {limit}))};
        }
        waitForNextPoll();
    }
    // A press on readings that already met the rule does not count as settled by hand. This has to
    // be worked out before awaitingGas_ is cleared on the next line.
    summary.settledByHand = awaitingGas_ || !watch_->stable();
    awaitingGas_ = false;
    closeSummary(summary);
    ProcedureEvent event = eventOf(EventKind::Stable, step);
    event.concentration = summary.settledConcentration;
    event.voltage = summary.settledVoltage;
    event.slopePerMinute = summary.slopePerMinute;
    event.byHand = summary.settledByHand;
    tell(event);
    return std::nullopt;
}

// Polls for the given time whether the readings are steady or not, and without the step timeout.
// The time is tested after each reading, so the last one lies at or past the end, and even a time
// of 0 gives one reading.
CalibrationProcedure::Outcome CalibrationProcedure::hold(std::int64_t forMs, StepSummary& summary) {
    const std::int64_t untilMs = elapsedMs() + forMs;
    watch_->restart();
    for (;;) {
        if (Outcome stop = poll(summary)) {
            return stop;
        }
        if (elapsedMs() >= untilMs) {
            break;
        }
        waitForNextPoll();
    }
    closeSummary(summary);
    return std::nullopt;
}

// One reading: into the run's series, the step's summary and, from 通气 on,
// the settling rule.
CalibrationProcedure::Outcome CalibrationProcedure::poll(StepSummary& summary) {
    if (cancelled_) {
        return Stop{Verdict::Cancelled, Failure(FailureCode::CancelledByOperator)};
    }
    // Readings keep the plan's pace however long each takes on the line.
    nextPollUs_ = clock_.nowUs() + toMs(plan_.pollInterval) * 1000;
    const Result<ModuleReading> reading = client_.readRegisters(plan_.station);
    // A cancel can come while the read is under way. Testing the flag before the result has the
    // run end as Cancelled, not as a failure of the read.
    if (cancelled_) {
        return Stop{Verdict::Cancelled, Failure(FailureCode::CancelledByOperator)};
    }
    if (!reading) {
        return Stop{Verdict::Failed, reading.failure()};
    }
    const std::optional<double> concentration = reading->scaledConcentration();
    if (!concentration) {
        return Stop{Verdict::Failed, Failure(FailureCode::ReadingTooManyDecimals)};
    }
    const std::int64_t ms = elapsedMs();
    series_->append(ms, float(*concentration), float(reading->voltage));

    if (awaitingGas_) {
        // Both voltages are read on the same held line, so parameters written since the baseline
        // are not taken for gas. With a step of 5, going from 0.4 to 5.6 counts as arrived, and so
        // does a fall of that size.
        const std::optional<double> now = lineReading(*held_, reading->voltage);
        const std::optional<double> before = lineReading(*held_, gasBaselineVoltage_);
        const bool moved =
            now && before && std::abs(*now - *before) >= result_.range->part(plan_.stepPercent);
        if (gasMarkMs_ || moved) {
            // Unmarked, 通气 is the first reading past the step, and the step
            // is measured from there: a first-order sensor takes as long from
            // any point of its way to 90 % of the rest, so T50 and T90 stay
            // true to the sensor however large the step is set.
            summary.gasOnMs = gasMarkMs_ ? *gasMarkMs_ : ms;
            awaitingGas_ = false;
            watch_->restart();
            ProcedureEvent event = eventOf(EventKind::GasOn, step_);
            // An arrival found from the readings and a mark set by the switch are both told as not
            // by hand.
            event.byHand = gasMarkMs_.has_value() && !gasMarkedBySwitch_;
            tell(event);
        }
    }
    // Tested afresh because the block above may just have ended the wait: the reading that shows
    // the gas is the first to count for settling. Until then no slope is kept, as an old one would
    // belong to the gas before.
    if (!awaitingGas_) {
        watch_->add(ms, *concentration);
        slope_ = watch_->slopePerMinute();
    } else {
        slope_.reset();
    }
    lastReading_ = *concentration;
    lastVoltage_ = reading->voltage;
    lastReadingMs_ = ms;
    // The first reading sets both ends, so the values the summary was made with never count as
    // extremes. Readings from before the gas arrived are included.
    if (summary.readings == 0) {
        summary.minimum = summary.maximum = *concentration;
    }
    ++summary.readings;
    summary.minimum = std::min(summary.minimum, *concentration);
    summary.maximum = std::max(summary.maximum, *concentration);

    ProcedureEvent event = eventOf(EventKind::Reading, step_);
    event.concentration = *concentration;
    event.voltage = reading->voltage;
    event.slopePerMinute = slope_;
    tell(event);
    return std::nullopt;
}

// A mark or a cancel ends the wait: the next reading is taken at once.
void CalibrationProcedure::waitForNextPoll() {
    // The clock may return early, so the conditions are tested again after each wait. nextPollUs_
    // was set before the read: at an interval of 500 ms, a read of 120 ms leaves 380 ms to wait.
    // The gas mark counts only while the gas is awaited; it stays set until the next applyGas and
    // would otherwise cut later waits short.
    while (clock_.nowUs() < nextPollUs_ && !cancelled_ && !stableMarked_ &&
           !(awaitingGas_ && gasMarkMs_)) {
        clock_.waitUntil(nextPollUs_);
    }
}

// The step's result: the mean of its last 10 s of readings (from 通气 on).
void CalibrationProcedure::closeSummary(StepSummary& summary) {
    // Ends at the last reading, not at the present moment, so the window below reaches back from
    // real data.
    summary.endedMs = lastReadingMs_.value_or(elapsedMs());
    summary.slopePerMinute = slope_;
    // The latest of three starts wins. With a 10 s window, a step begun at 60000 ms and ended at
    // 95000 ms averages from 85000 ms; if the gas came at 90000 ms, from 90001 ms, because the
    // reading at the arrival itself belongs to the way there.
    std::int64_t fromMs = std::max(summary.startedMs, summary.endedMs - kSettledWindowMs);
    if (summary.gasOnMs) {
        fromMs = std::max(fromMs, *summary.gasOnMs + 1);
    }
    double concentration = 0;
    double voltage = 0;
    int count = 0;
    for (std::size_t i = series_->firstAtOrAfter(fromMs); i < series_->size(); ++i) {
        concentration += series_->concentrationAt(i);
        voltage += series_->voltageAt(i);
        ++count;
    }
    // With no reading in the window the settled values are left as they were, and nothing is
    // divided by 0.
    if (count > 0) {
        summary.settledConcentration = concentration / count;
        summary.settledVoltage = voltage / count;
    }
    // Stored as a copy, so it has to come after the fields are filled. A step that stops while
    // polling leaves no summary in the result.
    result_.steps.push_back(summary);
}

CalibrationProcedure::Outcome CalibrationProcedure::propose(ProcedureStep step,
                                                            const ParameterChanges& changes,
                                                            double voltage) {
    Proposal proposal;
    proposal.step = step;
    proposal.asFound = *held_;
    proposal.proposed = *held_;
    proposal.voltage = voltage;
    // Starts from the held values and lays only the filled entries over them, so the operator sees
    // the whole set as it would stand after the write.
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        if (changes[i]) {
            proposal.proposed[i] = *changes[i];
        }
    }
    // Stored before the question, so a proposal that is turned down still shows in the result.
    result_.proposed = proposal.proposed;
    ProcedureEvent proposed = eventOf(EventKind::Proposed, step);
    proposed.voltage = voltage;
    proposed.before = proposal.asFound;
    proposed.after = proposal.proposed;
    tell(proposed);
    if (!operator_.confirm(proposal) || cancelled_) {
        return Stop{Verdict::Cancelled, Failure(FailureCode::ProposalNotConfirmed)};
    }

    const ParameterWrite write = client_.writeParameters(plan_.station, changes);
    // Set even when the write failed, because part of it may have reached the module. finish
    // restores only when this is set.
    written_ = true;
    held_ = write.held;
    ProcedureEvent written = eventOf(EventKind::Written, step);
    written.before = write.asFound;
    // Where the held values are not known after the write, the event shows those that were wanted.
    written.after = write.held ? *write.held : write.wanted;
    if (!write.result) {
        written.failure = write.result.failure();
    }
    tell(written);
    if (!write.result) {
        // A cancel that came during the write is reported as one, although the write is what
        // failed.
        return Stop{cancelled_ ? Verdict::Cancelled : Verdict::Failed, write.result.failure()};
    }
    return std::nullopt;
}

// The error is signed, but only its size is judged, and the limit itself passes: with a limit of 3
// and a gas of 50, a reading of 53 passes and 53.5 fails.
CheckPoint CalibrationProcedure::judge(double applied, double read) const {
    CheckPoint point;
    point.applied = applied;
    point.read = read;
    point.error = read - applied;
    point.limit = result_.range->part(plan_.tolerancePercent);
    point.passed = std::abs(point.error) <= point.limit;
    return point;
}

// Takes the worse of the module's own reading and the line at the settled voltage. On zero gas
// with a limit of 3, a module showing 0 fails if the line gives -4. Equal errors keep the module's
// reading, as does a line that gives none.
CheckPoint CalibrationProcedure::judgeSettled(double applied, const StepSummary& summary) const {
    const CheckPoint module = judge(applied, summary.settledConcentration);
    const std::optional<double> onLine = lineReading(*held_, summary.settledVoltage);
    if (!onLine) {
        return module;
    }
    const CheckPoint line = judge(applied, *onLine);
    return std::abs(line.error) > std::abs(module.error) ? line : module;
}

void CalibrationProcedure::finish(const Outcome& stop) {
    result_.verdict = stop ? stop->verdict : Verdict::Passed;
    result_.reason.reset();
    if (stop) {
        result_.reason = stop->reason;
    }
    // Only a run that has written something is restored, and only if its stop asks for it. The
    // verdict stays that of the stop; how the restore went is added to the reason.
    if (stop && stop->restore && written_) {
        const Result<void> restored = restoreAsFound();
        result_.reason = result_.reason->followedBy(
            restored ? Failure(FailureCode::ValuesFoundAgain)
                     : Failure(FailureCode::RestoreFailed, {}, {restored.failure()}));
    }
    // Taken after the restore, which updates held_. It stays empty when the module's values are
    // not known.
    result_.asLeft = held_;
    step_ = ProcedureStep::Done;
    // Built from the start time and the elapsed time, so a change of the wall clock during the run
    // does not alter the run's length.
    result_.endedWallMs = result_.startedWallMs + elapsedMs();
    ProcedureEvent event = eventOf(EventKind::Finished, ProcedureStep::Done);
    event.verdict = result_.verdict;
    event.failure = result_.reason;
    tell(event);
}

// A cancel must not stop the write that undoes the run.
Result<void> CalibrationProcedure::restoreAsFound() {
    begin(ProcedureStep::Restore);
    client_.setCancel(nullptr);
    ParameterChanges changes{};
    // Each parameter is written back, not just those this run changed, since a failed write may
    // leave it unclear what the module holds. asFound is present because no write comes before the
    // as-found step.
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        changes[i] = (*result_.asFound)[i];
    }
    // A failed write whose held values are known is not repeated. Without a retry callback, or
    // once it answers false, the failure stands.
    ParameterWrite write = client_.writeParameters(plan_.station, changes);
    // What a module that did not answer holds is not known: it may answer
    // again, and then get its values back.
    while (!write.result && !write.held && restoreRetry_ && restoreRetry_()) {
        write = client_.writeParameters(plan_.station, changes);
    }
    held_ = write.held;
    ProcedureEvent event = eventOf(EventKind::Written, ProcedureStep::Restore);
    event.before = write.asFound;
    event.after = write.held ? *write.held : write.wanted;
    if (!write.result) {
        event.failure = write.result.failure();
    }
    tell(event);
    return write.result;
}

std::int64_t CalibrationProcedure::elapsedMs() const {
    // Whole milliseconds, rounded down: 1999 µs after the start is 1 ms.
    return (clock_.nowUs() - startUs_) / 1000;
}

void CalibrationProcedure::tell(ProcedureEvent event) {
    // Stamped at the moment of telling, so a reading's event can carry a slightly later time than
    // its entry in the series. Both times come from the one elapsed value and stay in step.
    event.ms = elapsedMs();
    event.wallMs = result_.startedWallMs + event.ms;
    if (onEvent_) {
        onEvent_(event);
    }
}

// The unit is known once the module has been read; without one the number stands alone, with no
// trailing space.
std::string CalibrationProcedure::gasText(double concentration) const {
    return numberText(concentration) + (result_.unit.empty() ? "" : " " + result_.unit);
}
