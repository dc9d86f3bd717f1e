/*
 * Turns a user's raw inputs into a CalibrationPlan, or into the first refusal met on the way.
 * planFrom drives the work: it reads the station, then the gas and its expiry, then the plain
 * numbers, and last the optional test points, repeatability and zero drift. The station and the
 * listed test points pass through typedNumber, so both follow the same rules for what a number is.
 * Each step returns as soon as it refuses, so the order of the checks decides which fault the user
 * sees first.
 */
#include "session/plan_inputs.h"

#include <charconv>
#include <cmath>

#include "modbus/protocol.h"
#include "procedures/number_text.h"

namespace {

// Both ends count as inside. A NaN fails both comparisons and so is refused, which keeps it from
// the rounding in planFrom.
bool within(double value, InputBounds bounds) {
    return value >= bounds.low && value <= bounds.high;
}

// Gives a view into the caller's text, so the result must not outlive it. Text of blanks alone
// comes back empty.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The separators a list of test points may use: blanks, commas, and the
// Chinese comma and enumeration comma an input method types.
std::vector<std::string> listEntries(const std::string& text) {
    // Kept as strings, not characters, because each Chinese mark takes several bytes in UTF-8.
    static const std::string_view kSeparators[] = {" ", "\t", "\n", "\r", ",", "，", "、"};
    std::vector<std::string> entries;
    std::string entry;
    // The loop head does not advance i: a separator moves it by its own length, any other byte by
    // one.
    for (std::size_t i = 0; i < text.size();) {
        bool separated = false;
        for (std::string_view separator : kSeparators) {
            if (std::string_view(text).substr(i).starts_with(separator)) {
                i += separator.size();
                separated = true;
                break;
            }
        }
        if (separated) {
            // Separators in a row make no empty entry: "20,, 50" gives "20" and "50".
            if (!entry.empty()) {
                entries.push_back(std::move(entry));
                entry.clear();
            }
            continue;
        }
        entry += text[i++];
    }
    // The last entry has no separator after it to push it.
    if (!entry.empty()) {
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Needs inputs.testPoints to be set, which planFrom checks before the call. Text of separators
// alone counts as empty and takes the default points. Listed points keep their typed order and
// repeats.
std::variant<std::vector<double>, RefusedInput> testPointsOf(const PlanInputs& inputs) {
    std::vector<std::string> entries = listEntries(*inputs.testPoints);
    if (entries.empty()) {
        if (!inputs.range) {
            return RefusedInput{PlanRefusal::TestPointsWithoutRange, {}};
        }
        return defaultTestPoints(*inputs.range);
    }
    std::vector<double> points;
    for (const std::string& entry : entries) {
        const std::optional<double> point = typedNumber(entry);
        if (!point) {
            return RefusedInput{PlanRefusal::TestPointNotANumber, {entry}};
        }
        points.push_back(*point);
    }
    return points;
}

RefusedInput outOfBounds(PlanRefusal why, double value) {
    return {why, {numberText(value)}};
}

}  // namespace

// Must agree with the number of strings planFrom and testPointsOf put in `given`. A new refusal
// that gives anything but one value needs its own case, or the default counts it as 1.
std::size_t givenCount(PlanRefusal why) {
    switch (why) {
        case PlanRefusal::GasMissing:
        case PlanRefusal::TestPointsWithoutRange:
            return 0;
        case PlanRefusal::CylinderExpired:
        case PlanRefusal::SensitivityLimitsOutOfBounds:
            return 2;
        default:
            return 1;
    }
}

std::optional<std::uint8_t> stationFromText(std::string_view text) {
    // Blanks are cut here because typedNumber refuses them.
    const std::optional<double> number = typedNumber(trimmed(text));
    // Checked before the cast, since converting a double outside the range of uint8_t is
    // undefined. "11.0" passes as 11, "1.5" does not.
    if (!number || *number != std::floor(*number) || *number < kFirstStation ||
        *number > kAnyStation) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*number);
}

std::optional<double> typedNumber(std::string_view text) {
    // from_chars takes a minus sign but no plus, so a leading plus is dropped first.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+') {
        return std::nullopt;
    }
    double value = 0;
    // Reading stops at the first character that does not fit: "12x" yields 12 with end at the x,
    // and the test below refuses it. "1e999" comes back as a range error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reads hexadecimal only when asked, but it reads "inf" and
    // "nan": a finite value that takes all of the text is a number.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::variant<CalibrationPlan, RefusedInput> planFrom(const PlanInputs& inputs) {
    CalibrationPlan plan;
    // Done before the gas check, which reads plan.span.
    setKind(plan, inputs.kind);
    plan.today = inputs.today;

    const std::optional<std::uint8_t> station = stationFromText(inputs.station);
    if (!station) {
        return RefusedInput{PlanRefusal::StationNotAnAddress, {inputs.station}};
    }
    plan.station = *station;

    if (inputs.gas) {
        // Written as a negation so that NaN is refused too.
        if (!(*inputs.gas > 0)) {
            return outOfBounds(PlanRefusal::GasNotAboveZero, *inputs.gas);
        }
        const std::optional<std::chrono::year_month_day> expiry = dayFromText(inputs.expiry);
        if (!expiry) {
            return RefusedInput{PlanRefusal::ExpiryNotADate, {inputs.expiry}};
        }
        plan.gas = GasCylinder{*inputs.gas, inputs.cylinder, *expiry};
        if (expiredOn(*plan.gas, inputs.today)) {
            return RefusedInput{PlanRefusal::CylinderExpired, {inputs.cylinder, inputs.expiry}};
        }
    } else if (plan.span || inputs.repeatability > 0) {
        // Reached only without a gas; the cylinder and expiry texts are then not looked at.
        return RefusedInput{PlanRefusal::GasMissing, {}};
    }

    // Checked in this order, so with a bad tolerance and a bad wait the tolerance is reported.
    const struct {
        double value;
        InputBounds bounds;
        PlanRefusal why;
    } numbers[] = {
        {inputs.tolerancePercent, kToleranceBounds, PlanRefusal::ToleranceOutOfBounds},
        {inputs.zeroBandPercent, kZeroBandBounds, PlanRefusal::ZeroBandOutOfBounds},
        {inputs.stepPercent, kStepBounds, PlanRefusal::StepOutOfBounds},
        {inputs.waitSeconds, kWaitBounds, PlanRefusal::WaitOutOfBounds},
        {inputs.windowSeconds, kWindowBounds, PlanRefusal::WindowOutOfBounds},
        {inputs.slopePercentPerMinute, kSlopeBounds, PlanRefusal::SlopeOutOfBounds},
    };
    for (const auto& number : numbers) {
        if (!within(number.value, number.bounds)) {
            return outOfBounds(number.why, number.value);
        }
    }
    const SensitivityLimits& limits = inputs.sensitivityLimits;
    // The two bounds meet at 1, so limits that pass have low no higher than high.
    if (!within(limits.low, kSensitivityLowBounds) ||
        !within(limits.high, kSensitivityHighBounds)) {
        return RefusedInput{PlanRefusal::SensitivityLimitsOutOfBounds,
                            {numberText(limits.low), numberText(limits.high)}};
    }
    plan.tolerancePercent = inputs.tolerancePercent;
    plan.zeroBandPercent = inputs.zeroBandPercent;
    plan.sensitivityLimits = limits;
    plan.stepPercent = inputs.stepPercent;
    // Rounded, not cut: 2.3 s becomes 2300 ms even if the product falls just short of it. The
    // bounds above keep the result small enough to convert.
    plan.stepTimeout = std::chrono::milliseconds(std::llround(inputs.waitSeconds * 1000));
    plan.stability.windowMs = std::llround(inputs.windowSeconds * 1000);
    plan.stability.slopePercentPerMinute = inputs.slopePercentPerMinute;

    if (inputs.testPoints) {
        auto points = testPointsOf(inputs);
        if (auto* refused = std::get_if<RefusedInput>(&points)) {
            return *refused;
        }
        plan.testPoints = std::get<std::vector<double>>(std::move(points));
    }
    // 0 stands for none and lies outside the bounds, so it must skip the check; 1 and negative
    // counts are refused.
    if (inputs.repeatability != 0) {
        if (!within(inputs.repeatability, kRepeatabilityBounds)) {
            return outOfBounds(PlanRefusal::RepeatabilityOutOfBounds, inputs.repeatability);
        }
        plan.repeatability = inputs.repeatability;
    }
    // Only a missing value leaves the drift out: a given 0 is below the bound of 1 s and is
    // refused.
    if (inputs.zeroDriftSeconds) {
        if (!within(*inputs.zeroDriftSeconds, kZeroDriftBounds)) {
            return outOfBounds(PlanRefusal::ZeroDriftOutOfBounds, *inputs.zeroDriftSeconds);
        }
        plan.zeroDrift = std::chrono::milliseconds(std::llround(*inputs.zeroDriftSeconds * 1000));
    }
    return plan;
}
