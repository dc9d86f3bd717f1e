/*
 * Turns a refused calibration input into one line for the user. The reason picks the sentence, the
 * texts the user typed are quoted back through given(), and bounds() spells out the permitted
 * range from the same constants that plan_inputs.h supplies, so a changed limit shows up here
 * without an edit.
 */
#include "cli/plan_refusal_text.h"

#include "procedures/number_text.h"

namespace {

// The unit is appended directly after the upper bound, so it must bring its own leading blank, as
// " s" does; an empty unit leaves bare numbers.
std::string bounds(InputBounds bounds, const char* unit) {
    return "from " + numberText(bounds.low) + " to " + numberText(bounds.high) + unit;
}

// Gives an empty text when the refusal carries fewer texts than asked for, so a case can quote a
// second one without checking the count itself.
std::string given(const RefusedInput& refused, std::size_t i) {
    return i < refused.given.size() ? refused.given[i] : std::string();
}

}  // namespace

std::string refusalText(const RefusedInput& refused) {
    const std::string first = given(refused, 0);
    switch (refused.why) {
        case PlanRefusal::StationNotAnAddress:
            return "--station " + first + " is not a whole number from 1 to 250";
        case PlanRefusal::GasMissing:
            return "a span or repeatability needs the span gas: --gas VALUE --cylinder ID "
                   "--expiry DATE";
        case PlanRefusal::GasNotAboveZero:
            return "--gas " + first + ": the gas must be above 0";
        case PlanRefusal::ExpiryNotADate:
            return "--expiry " + first + " is not a date YYYY-MM-DD";
        // This refusal carries two texts in a fixed order: the cylinder first, then its expiry
        // date.
        case PlanRefusal::CylinderExpired:
            return "cylinder " + first + " expired on " + given(refused, 1) +
                   "; nothing was written";
        case PlanRefusal::ToleranceOutOfBounds:
            return "--tolerance " + first + ": " + bounds(kToleranceBounds, " % of the range");
        case PlanRefusal::ZeroBandOutOfBounds:
            return "--zero-band " + first + ": " + bounds(kZeroBandBounds, " % of the range");
        // LOW and HIGH have separate bounds, so both typed values and both ranges are shown,
        // whichever of them was refused.
        case PlanRefusal::SensitivityLimitsOutOfBounds:
            return "--sensitivity-limits " + first + "," + given(refused, 1) + ": LOW " +
                   bounds(kSensitivityLowBounds, "") + ", HIGH " +
                   bounds(kSensitivityHighBounds, "");
        case PlanRefusal::StepOutOfBounds:
            return "--step " + first + ": " + bounds(kStepBounds, " % of the range");
        case PlanRefusal::WaitOutOfBounds:
            return "--wait " + first + ": " + bounds(kWaitBounds, " s");
        case PlanRefusal::WindowOutOfBounds:
            return "--window " + first + ": " + bounds(kWindowBounds, " s");
        case PlanRefusal::SlopeOutOfBounds:
            return "--slope " + first + ": " + bounds(kSlopeBounds, " % of the range a minute");
        case PlanRefusal::TestPointNotANumber:
            return "the test point '" + first + "' is not a number";
        case PlanRefusal::TestPointsWithoutRange:
            return "no test points listed, and the module's range is not known";
        case PlanRefusal::RepeatabilityOutOfBounds:
            return "repeatability " + first + ": " + bounds(kRepeatabilityBounds, " applications");
        case PlanRefusal::ZeroDriftOutOfBounds:
            return "zero drift " + first + " s: " + bounds(kZeroDriftBounds, " s");
    }
    // Reached only with a value that is no enumerator. There is no default case, so a compiler can
    // warn when a new reason lacks its sentence.
    return {};
}
