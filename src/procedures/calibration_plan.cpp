#include "procedures/calibration_plan.h"

#include "procedures/number_text.h"

std::vector<double> defaultTestPoints(const ShownRange& range) {
    return {range.at(20), range.at(50), range.at(80)};
}

Result<void> refusePlan(const CalibrationPlan& plan, const ShownRange& range) {
    if (!plan.gas) {
        if (plan.span) {
            return Failure{"a span needs the span gas's concentration"};
        }
        if (plan.repeatability > 0) {
            return Failure{"repeatability needs the gas to apply"};
        }
        return {};
    }
    const GasCylinder& gas = *plan.gas;
    if (!gas.expiry.ok()) {
        return Failure{"the cylinder's expiry date is not a date"};
    }
    if (gas.expiry < plan.today) {
        return Failure{"cylinder " + gas.cylinder + " expired on " + dateText(gas.expiry)};
    }
    if (gas.concentration <= range.low) {
        return Failure{"the gas (" + numberText(gas.concentration) + ") is at or below zero gas (" +
                       numberText(range.low) + ")"};
    }
    return {};
}
