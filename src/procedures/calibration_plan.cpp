/*
 * Turns a calibration plan into the steps to run and refuses plans that cannot run. The step list
 * follows from the plan alone, while refusePlan also needs the module's range, so the module must
 * be read first. The first rule broken gives the reason.
 */
#include "procedures/calibration_plan.h"

#include "procedures/number_text.h"

bool expiredOn(const GasCylinder& gas, std::chrono::year_month_day day) {
    // The expiry day itself is still usable: a cylinder that expires on the 10th is refused from
    // the 11th.
    return gas.expiry < day;
}

void setKind(CalibrationPlan& plan, CalibrationKind kind) {
    plan.zero = kind == CalibrationKind::Zero || kind == CalibrationKind::ZeroSpan;
    plan.span = kind == CalibrationKind::Span || kind == CalibrationKind::ZeroSpan;
    plan.check = true;
}

std::vector<ProcedureStep> stepsOf(const CalibrationPlan& plan) {
    std::vector<ProcedureStep> steps{ProcedureStep::AsFound};
    // The order of this array is the order of the run. Recovery needs a span besides its own flag,
    // since it measures the way back from the span gas.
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
    // Written as a negated condition so that a NaN limit is refused too: comparisons with NaN are
    // false.
    if (!(limits.low > 0 && limits.low <= 1 && limits.high >= 1)) {
        return Failure{"the sensitivity limits (" + numberText(limits.low) + " to " +
                       numberText(limits.high) + ") must hold the sensitivity found (1)"};
    }
    if (!(plan.zeroBandPercent > 0)) {
        return Failure{"the zero band must be wider than 0 % of the range"};
    }
    if (!plan.gas) {
        if (plan.span) {
            return Failure{"a span needs the span gas's concentration"};
        }
        if (plan.repeatability > 0) {
            return Failure{"repeatability needs the gas to apply"};
        }
        // A zero or a check alone runs on zero gas, so there is no cylinder to judge.
        return {};
    }
    const GasCylinder& gas = *plan.gas;
    if (!gas.expiry.ok()) {
        return Failure{"the cylinder's expiry date is not a date"};
    }
    if (expiredOn(gas, plan.today)) {
        return Failure{"cylinder " + gas.cylinder + " expired on " + dateText(gas.expiry)};
    }
    if (gas.concentration <= range.low) {
        return Failure{"the gas (" + numberText(gas.concentration) + ") is at or below zero gas (" +
                       numberText(range.low) + ")"};
    }
    return {};
}
