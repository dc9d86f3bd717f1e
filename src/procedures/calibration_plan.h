#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "procedures/module_model.h"
#include "procedures/procedure_step.h"
#include "procedures/stability.h"

// A certified gas: the concentration in the unit the module shows, the
// cylinder it comes from and the day after which it may no longer be used.
struct GasCylinder {
    double concentration = 0;
    std::string cylinder;
    std::chrono::year_month_day expiry{};

    bool operator==(const GasCylinder&) const = default;
};

// The multiple of the sensitivity found that a span may leave: a sensor
// that needs more than this has a fault no calibration should hide.
struct SensitivityLimits {
    double low = 0.5;
    double high = 2;

    bool operator==(const SensitivityLimits&) const = default;
};

// Whether the cylinder may no longer be used on `day`.
bool expiredOn(const GasCylinder& gas, std::chrono::year_month_day day);

// What a run calibrates: each kind names the steps it runs.
enum class CalibrationKind : std::uint8_t {
    Zero,      // zero gas: voltage-low and voltage-high shifted together, then the check
    Span,      // span gas: voltage-high, the zero kept; the check and the way back to zero gas
    ZeroSpan,  // zero, then span, each gas asked for in turn
    Check,     // the check alone, nothing written
};

// What a run does and how it judges. Steps run in the order of the members.
struct CalibrationPlan {
    std::uint8_t station = 1;
    // The operator's calendar day, for the cylinder's expiry.
    std::chrono::year_month_day today{};

    bool zero = true;
    bool span = true;      // needs `gas`
    bool check = true;     // after the writes; on its own, against `gas` or zero gas
    bool recovery = true;  // T10 after a span: the span gas taken away
    // Indication error at these concentrations (unit shown); empty: none.
    std::vector<double> testPoints;
    // Repeatability: this many applications of `gas`; 0: none.
    int repeatability = 0;
    // Zero drift over this long; nothing: none.
    std::optional<std::chrono::milliseconds> zeroDrift;

    std::optional<GasCylinder> gas;

    StabilityRule stability;
    double tolerancePercent = 3;  // of the range, for the check and the test points
    // A zero whose settled reading, on the values found, lies further than
    // this from the range's low end (percent of the range) is not zero gas.
    double zeroBandPercent = 10;
    SensitivityLimits sensitivityLimits;
    // A reading this far (percent of the range) from the one before the
    // instruction marks 通气 when nobody marks it by hand.
    double stepPercent = 5;
    std::chrono::milliseconds pollInterval{500};
    // The longest one step waits for its gas to arrive and settle; past it
    // the step fails and the values found go back.
    std::chrono::milliseconds stepTimeout{std::chrono::minutes(5)};
};

// Sets the steps of `plan` to those `kind` runs.
void setKind(CalibrationPlan& plan, CalibrationKind kind);

// The steps a run of `plan` takes, in their order, from the values found
// to the last test.
std::vector<ProcedureStep> stepsOf(const CalibrationPlan& plan);

// The test points a user gets without listing any: 20, 50 and 80 % of the range.
std::vector<double> defaultTestPoints(const ShownRange& range);

// Refuses, before anything is written, a plan that cannot run on a module
// with this range: a span, a check or repeatability without a gas where one
// is needed, an expired cylinder, a gas at or below zero gas.
Result<void> refusePlan(const CalibrationPlan& plan, const ShownRange& range);
