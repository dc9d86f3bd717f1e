/*
 * Turns words from the command line, and the texts of the gas presets, into register values. Both
 * paths go through registerValueText, so they accept the same numbers. A ParameterChanges slot
 * left empty means the parameter was not named, which keeps it distinct from one set to 0.
 */
#include "cli/parameter_arguments.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "client/gas_presets.h"

namespace {

// The casts matter: std::toupper is undefined for a negative char, which a byte outside ASCII can
// be.
bool sameLetters(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::optional<std::uint16_t> registerValueText(std::string_view text) {
    // Digits only: from_chars takes no sign, blank or prefix for an unsigned type.
    unsigned long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Stopping short of the end refuses "12x", which would otherwise read as 12. The range test
    // refuses 70000, which fits an unsigned long but would be cut to 4464 by the cast below.
    if (text.empty() || error != std::errc() || stop != end ||
        value > std::numeric_limits<std::uint16_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

Result<ParameterChanges> parameterAssignments(const std::vector<std::string>& words) {
    ParameterChanges changes{};
    for (const std::string& word : words) {
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) {
            return Failure(FailureCode::NotNameValue, {word});
        }
        const std::string_view name = std::string_view(word).substr(0, equals);
        const std::optional<std::size_t> index = parameterIndex(name);
        if (!index) {
            return Failure(FailureCode::NotAParameterName, {std::string(name)});
        }
        // Tests whether the slot is filled, not its value, so a repeat is caught even after
        // NAME=0.
        if (changes[*index]) {
            return Failure(FailureCode::NamedTwice, {std::string(name)});
        }
        // Everything after the first equals sign is the value, so NAME=1=2 is refused for its
        // value "1=2", and NAME= for an empty one.
        const std::string_view text = std::string_view(word).substr(equals + 1);
        changes[*index] = registerValueText(text);
        if (!changes[*index]) {
            return Failure(FailureCode::ValueNotWholeWord, {word});
        }
    }
    return changes;
}

std::optional<ParameterValues> presetValues(std::string_view gas) {
    for (const GasPreset& preset : kGasPresets) {
        if (!sameLetters(preset.gas, gas)) {
            continue;
        }
        ParameterValues values{};
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The presets are register values written as the fields show them.
            values[i] = registerValueText(preset.values[i]).value_or(0);
        }
        return values;
    }
    return std::nullopt;
}

// Fills every slot, so each parameter counts as named, even one whose value is 0.
ParameterChanges changesTo(const ParameterValues& values) {
    ParameterChanges changes{};
    std::ranges::copy(values, changes.begin());
    return changes;
}
