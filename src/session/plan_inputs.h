#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "procedures/calibration_plan.h"
#include "procedures/module_model.h"

// What the user asks of a calibration run, as a front reads it from its
// controls or options, before anything is checked: the station and the test
// points as typed, numbers as given, and nothing where an input is left out.
struct PlanInputs {
    CalibrationKind kind = CalibrationKind::ZeroSpan;
    std::string station = "1";
    // The applied gas: the span gas, or the gas a check is made in (zero gas
    // without). The cylinder and its expiry (YYYY-MM-DD) are the gas's.
    std::optional<double> gas;
    std::string cylinder;
    std::string expiry;
    // The operator's calendar day, for the cylinder's expiry.
    std::chrono::year_month_day today{};

    double tolerancePercent = 3;
    double zeroBandPercent = 10;
    SensitivityLimits sensitivityLimits;
    double stepPercent = 5;
    double waitSeconds = 300;
    double windowSeconds = 30;
    double slopePercentPerMinute = 1;

    // The test points listed, separated by commas (Chinese ones too) or
    // blanks; empty text: 20, 50 and 80 % of `range`. Nothing: no test points.
    std::optional<std::string> testPoints;
    std::optional<ShownRange> range;
    int repeatability = 0;  // applications of the gas; 0: none
    std::optional<double> zeroDriftSeconds;
};

// The bounds an input must keep, inclusive unless said, for the controls
// that offer them and the plan that checks them.
struct InputBounds {
    double low;
    double high;
};
inline constexpr InputBounds kToleranceBounds{0.01, 100};  // % of the range
inline constexpr InputBounds kZeroBandBounds{0.1, 100};
inline constexpr InputBounds kSensitivityLowBounds{0.01, 1};
inline constexpr InputBounds kSensitivityHighBounds{1, 100};
inline constexpr InputBounds kStepBounds{0.1, 100};
inline constexpr InputBounds kWaitBounds{1, 86400};  // s
inline constexpr InputBounds kWindowBounds{1, 3600};
inline constexpr InputBounds kSlopeBounds{0.01, 100};  // % of the range a minute
inline constexpr InputBounds kRepeatabilityBounds{2, 30};
inline constexpr InputBounds kZeroDriftBounds{1, 86400};  // s

// Why an input cannot make a plan; `given` holds what was refused, as the
// user gave it (for an expired cylinder: its number and expiry).
enum class PlanRefusal : std::uint8_t {
    StationNotAnAddress,  // not a whole number from 1 to 250
    GasMissing,           // a span, or repeatability, with no gas
    GasNotAboveZero,
    ExpiryNotADate,  // not YYYY-MM-DD in the calendar
    CylinderExpired,
    ToleranceOutOfBounds,
    ZeroBandOutOfBounds,
    SensitivityLimitsOutOfBounds,
    StepOutOfBounds,
    WaitOutOfBounds,
    WindowOutOfBounds,
    SlopeOutOfBounds,
    TestPointNotANumber,
    TestPointsWithoutRange,  // none listed, and the range is not known
    RepeatabilityOutOfBounds,
    ZeroDriftOutOfBounds,
};
inline constexpr PlanRefusal kLastPlanRefusal = PlanRefusal::ZeroDriftOutOfBounds;

// How many values a refusal gives: the text refused, or for an expired
// cylinder its number and expiry, for the sensitivity limits both; none when
// nothing was given.
std::size_t givenCount(PlanRefusal why);

struct RefusedInput {
    PlanRefusal why;
    std::vector<std::string> given;

    bool operator==(const RefusedInput&) const = default;
};

// The plan the inputs ask for, or the first input refused. Nothing here
// needs the module; what does (the gas above the range's low end, the
// range's own sense) the run refuses before it writes.
std::variant<CalibrationPlan, RefusedInput> planFrom(const PlanInputs& inputs);

// A station as a user types it: a whole number from 1 to 250, blanks around
// it allowed.
std::optional<std::uint8_t> stationFromText(std::string_view text);

// A number as a user types it in a list: plain decimal, optional sign,
// fraction and exponent; nothing else.
std::optional<double> typedNumber(std::string_view text);
