/*
 * Turns a calibration kind into step flags, turns the flags into an ordered list of steps, and
 * checks a plan against the module's range. setKind only sets flags; stepsOf reads them together
 * with the test points, the repeatability count and the drift time. refusePlan returns the first
 * failure it meets, so the order of its tests decides which one the user is told.
 */
#include "procedures/calibration_plan.h"

#include "procedures/number_text.h"

// The expiry day itself is still usable; the cylinder counts as expired from the day after.
bool expiredOn(const GasCylinder& gas, std::chrono::year_month_day day) {
    return gas.expiry < day;
}

void setKind(CalibrationPlan& plan, CalibrationKind kind) {
    plan.zero = kind == CalibrationKind::Zero || kind == CalibrationKind::ZeroSpan;
    plan.span = kind == CalibrationKind::Span || kind == CalibrationKind::ZeroSpan;
    plan.check = true;
}

std::vector<ProcedureStep> stepsOf(const CalibrationPlan& plan) {
    std::vector<ProcedureStep> steps{ProcedureStep::AsFound};
    // Recovery needs the span as well as its own flag, so a zero-only plan with recovery left on
    // skips it.
    const std::pair<bool, ProcedureStep> optional[] = {
        {plan.zero, ProcedureStep::Zero},
        {plan.span, ProcedureStep::Span},
        {plan.check, ProcedureStep::Check},
        {plan.span && plan.recovery, ProcedureStep::Recovery},
        {!plan.testPoints.empty(), ProcedureStep::TestPoints},
        {plan.repeatability > 0, ProcedureStep::Repeatability},
        {plan.zeroDrift.has_value(), ProcedureStep::ZeroDrift},
    };
    for (const auto& [runs, step] : optional) {
        if (runs) {
            steps.push_back(step);
        }
    }
    return steps;
}

std::vector<double> defaultTestPoints(const ShownRange& range) {
    return {range.at(20), range.at(50), range.at(80)};
}

Result<void> refusePlan(const CalibrationPlan& plan, const ShownRange& range) {
    const SensitivityLimits& limits = plan.sensitivityLimits;
    // Written as a negated condition so that a limit that is not a number is refused too.
    if (!(limits.low > 0 && limits.low <= 1 && limits.high >= 1)) {
        return Failure(FailureCode::SensitivityLimitsExcludeOne,
                       {numberText(limits.low), numberText(limits.high)});
    }
    if (!(plan.zeroBandPercent > 0)) {
        return Failure(FailureCode::ZeroBandNotWider);
    }
    if (!plan.gas) {
        if (plan.span) {
            return Failure(FailureCode::SpanNeedsGas);
        }
        if (plan.repeatability > 0) {
            return Failure(FailureCode::RepeatabilityNeedsGas);
        }
        // Without a gas a zero or a check can still run, the check then on zero gas.
        return {};
    }
    const GasCylinder& gas = *plan.gas;
    if (!gas.expiry.ok()) {
        return Failure(FailureCode::ExpiryNotADate);
    }
    if (expiredOn(gas, plan.today)) {
        return Failure(FailureCode::CylinderExpired, {gas.cylinder, dateText(gas.expiry)});
    }
    if (gas.concentration <= range.low) {
        return Failure(FailureCode::GasNotAboveZeroGas,
                       {numberText(gas.concentration), numberText(range.low)});
    }
    return {};
}
