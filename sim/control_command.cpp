/*
 * Reads one-line text commands for a running simulation. Commands about the sensor are checked and
 * applied at once, with an empty string returned for success and a complaint otherwise. Commands
 * about a module are only parsed into a value that the caller carries out. The caller has to sort
 * lines with the two predicates first, because the sensor path reports those words as unknown.
 */
#include "sim/control_command.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "modbus/protocol.h"

namespace sim {

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    // A character other than a blank exists by now, so the search from the end cannot fail.
    // Dropping the carriage return lets lines ending in CR LF work.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::optional<double> numberIn(std::string_view text, double low, double high) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be used up, so "5ppm" is refused, as are a leading plus sign and an
    // overflow such as 1e999. from_chars does read "inf" and "nan", and NaN would pass both range
    // comparisons, hence the isfinite test.
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value) ||
        value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> wholeIn(std::string_view text, int low, int high) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Parsing "1.5" stops at the point, short of the end, so fractions are refused rather than cut
    // off.
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// A command's first word, and the rest without blanks around it.
struct Command {
    std::string_view text;  // the whole command, trimmed
    std::string_view word;
    std::string_view argument;
};

// The parts are views into `line` and must not outlive its text. An empty line gives an empty
// word, and a lone word an empty argument.
Command commandOf(std::string_view line) {
    Command command;
    command.text = trimmed(line);
    const auto blank = command.text.find_first_of(" \t");
    command.word = command.text.substr(0, blank);
    if (blank != std::string_view::npos) {
        command.argument = trimmed(command.text.substr(blank));
    }
    return command;
}

}  // namespace

std::string runControlCommand(Sensor& sensor, std::string_view line, std::uint64_t ms) {
    const Command parsed = commandOf(line);
    const std::string_view word = parsed.word;
    const std::string_view argument = parsed.argument;
    const auto complaint = [&](const char* what) {
        return std::string(word) + " takes " + what + ", not '" + std::string(argument) + "'";
    };

    if (word == "gas") {
        // The upper bound is the largest finite double, so in effect only negative values are out
        // of range.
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
    return "unknown command '" + std::string(parsed.text) +
           "' (gas, tau, drift, plug, silent or ignore-writes)";
}

bool isPlugCommand(std::string_view line) {
    return commandOf(line).word == "plug";
}

namespace {

// A module's place, "COMn STATION", and what follows it.
struct Place {
    std::optional<int> port;
    std::optional<int> station;
    std::string_view rest;
};

// Splits twice: "COM3 17 on" gives "COM3" and "17 on", then "17" and "on". A part that is
// malformed or out of range comes back empty, leaving the refusal to the caller. The prefix is
// case-sensitive.
Place placeOf(std::string_view text) {
    const Command where = commandOf(text);
    const Command station = commandOf(where.argument);
    const std::string_view port = where.word;
    return {port.starts_with("COM") ? wholeIn(port.substr(3), 1, 255) : std::nullopt,
            wholeIn(station.word, kFirstStation, kAnyStation), station.argument};
}

}  // namespace

std::optional<Plug> plugCommand(std::string_view line, std::string& error) {
    const Command command = commandOf(line);
    const Place place = placeOf(command.argument);
    // Anything after the station refuses the command, so "plug COM3 17 on" fails. `error` is
    // written only on failure.
    if (command.word != "plug" || !place.port || !place.station || !place.rest.empty()) {
        error = "plug takes a line and a station, COMn 1 to 250, not '" +
                std::string(command.argument) + "'";
        return std::nullopt;
    }
    return Plug{*place.port, static_cast<std::uint8_t>(*place.station)};
}

bool isModuleSwitchCommand(std::string_view line) {
    const std::string_view word = commandOf(line).word;
    return word == "silent" || word == "ignore-writes";
}

std::optional<ModuleSwitch> moduleSwitchCommand(std::string_view line, std::string& error) {
    const Command command = commandOf(line);
    const Place place = placeOf(command.argument);
    const bool known = isModuleSwitchCommand(line);
    // The state must be exactly "on" or "off"; a missing one or further words after it fail here.
    // Past this check both optionals hold values and can be dereferenced.
    if (!known || !place.port || !place.station || (place.rest != "on" && place.rest != "off")) {
        error = std::string(known ? command.word : "a switch") +
                " takes a line, a station and on or off, COMn 1 to 250 on|off, not '" +
                std::string(command.argument) + "'";
        return std::nullopt;
    }
    // "silent COM3 17 off" becomes the Silent fault, port 3, station 17, false. The check above
    // leaves ignore-writes as the only other word.
    return ModuleSwitch{
        command.word == "silent" ? ModuleSwitch::Fault::Silent : ModuleSwitch::Fault::IgnoreWrites,
        *place.port, static_cast<std::uint8_t>(*place.station), place.rest == "on"};
}

}  // namespace sim
