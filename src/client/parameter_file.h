#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "client/parameters.h"

// A module's parameters kept in a file: to put them back later, or onto the
// next module.
struct ParameterSet {
    ParameterValues values{};
    std::string unit;  // the unit text shown beside the concentration
    std::uint8_t station = kFirstStation;
    std::chrono::sys_seconds saved{};
    std::string note;  // free text: a serial number, the gas

    bool operator==(const ParameterSet&) const = default;
};

// The format written. A file of any other version is refused: its keys may
// mean something else.
inline constexpr int kParameterFileVersion = 1;

// The file's text: JSON, one key per line, parameters by name.
std::string parameterSetText(const ParameterSet& set);

// Reads a file's text. Refuses, naming the key, a missing or unknown key, a
// value of the wrong kind or out of range, and any version but this one.
Result<ParameterSet> readParameterSet(std::string_view text);

Result<void> saveParameterSet(const std::filesystem::path& path, const ParameterSet& set);
Result<ParameterSet> loadParameterSet(const std::filesystem::path& path);

// ISO 8601 in UTC to the second: "2026-12-14T09:30:00Z".
std::string isoUtcText(std::chrono::sys_seconds time);
std::optional<std::chrono::sys_seconds> readIsoUtc(std::string_view text);
