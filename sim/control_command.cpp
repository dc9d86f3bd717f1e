/*
 * Splits a line into a word and an argument, checks the argument's range and only then calls the
 * sensor's setter. A bad line returns a message before any setter runs, so the sensor keeps its
 * state.
 */
#include "sim/control_command.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace sim {

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

// Carriage returns count as blanks, so a line that ended in CR LF reads the same as one that ended
// in LF.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The whole text must be the number: for "5x" from_chars stops at the x, short of the end, and the
// text is refused. It also accepts "nan", which would pass both range comparisons, so isfinite has
// to catch it.
std::optional<double> numberIn(std::string_view text, double low, double high) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value) ||
        value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string runControlCommand(Sensor& sensor, std::string_view line, std::uint64_t ms) {
    const std::string_view command = trimmed(line);
    // The command is already trimmed, so a blank found here has an argument after it: "gas  50"
    // gives "gas" and "50".
    const auto blank = command.find_first_of(" \t");
    const std::string_view word = command.substr(0, blank);
    const std::string_view argument =
        blank == std::string_view::npos ? std::string_view{} : trimmed(command.substr(blank));
    const auto complaint = [&](const char* what) {
        return std::string(word) + " takes " + what + ", not '" + std::string(argument) + "'";
    };

    if (word == "gas") {
        const auto value = numberIn(argument, 0, kLargest);
        if (!value) {
            return complaint("a concentration of 0 or more");
        }
        sensor.setGas(*value, ms);
        return {};
    }
    if (word == "tau") {
        const auto value = numberIn(argument, 0, 86400);
        if (!value) {
            return complaint("a time constant from 0 to 86400 seconds");
        }
        sensor.setTau(*value, ms);
        return {};
    }
    if (word == "drift") {
        const auto value = numberIn(argument, -kLargest, kLargest);
        if (!value) {
            return complaint("a rate in raw units per hour");
        }
        sensor.setDrift(*value, ms);
        return {};
    }
    // An empty line ends up here too, as an unknown command ''.
    return "unknown command '" + std::string(command) + "' (gas, tau or drift)";
}

}  // namespace sim
