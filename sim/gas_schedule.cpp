/*
 * Reads the steps from left to right, checking each before it joins the schedule. The first bad
 * step ends the parse, and the steps before it stay in the result, so a caller must look at the
 * error first.
 */
#include "sim/gas_schedule.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace sim {

namespace {

// The number must fill the whole text. Blanks are not skipped, so the second step of "0@0, 5@30"
// is refused.
std::optional<double> nonNegative(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

ParsedSchedule parseGasSchedule(const std::string& text) {
    ParsedSchedule parsed;
    std::string_view rest = text;
    std::string_view previous;
    while (true) {
        const std::size_t comma = rest.find(',');
        // Without a comma the step is all of the rest. A trailing comma, as in "0@0,", leaves an
        // empty last step, which fails as a malformed one.
        const std::string_view step = rest.substr(0, comma);
        const std::size_t at = step.find('@');
        const auto concentration = nonNegative(step.substr(0, at));
        const auto seconds =
            at == std::string_view::npos ? std::nullopt : nonNegative(step.substr(at + 1));
        if (!concentration || !seconds) {
            parsed.error = "a step is CONCENTRATION@SECONDS, both numbers of 0 or more, not '" +
                           std::string(step) + "'";
            return parsed;
        }
        // One moment cannot have two concentrations, and steps out of order
        // are more likely a typing slip than meant.
        if (!parsed.steps.empty() && *seconds <= parsed.steps.back().atSeconds) {
            parsed.error = "the steps' times must rise, but '" + std::string(step) +
                           "' does not come after '" + std::string(previous) + "'";
            return parsed;
        }
        parsed.steps.push_back({*concentration, *seconds});
        // Kept only so that the message about times out of order can quote both steps.
        previous = step;
        if (comma == std::string_view::npos) {
            return parsed;
        }
        rest = rest.substr(comma + 1);
    }
}

}  // namespace sim
