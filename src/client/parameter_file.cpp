/*
 * Turns a set of module parameters into JSON text and back, and stores that text in a file.
 * Reading checks from the outside in: valid JSON, an object, no unknown key, no missing key, the
 * version, then each value, and the first thing wrong ends it with a failure. The small helpers
 * return either the value or a failure that names its key, which the callers pass on unchanged;
 * loading from a file wraps it once more with the path. The time functions at the end serve the
 * saved time in both directions.
 */
#include "client/parameter_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>

namespace {

using Json = nlohmann::ordered_json;

// Writer and reader share these names. Changing one shuts out files already written, whose old key
// would be refused as unknown.
constexpr std::string_view kVersionKey = "version";
constexpr std::string_view kStationKey = "station";
constexpr std::string_view kUnitKey = "unit";
constexpr std::string_view kSavedKey = "saved";
constexpr std::string_view kNoteKey = "note";
constexpr std::string_view kParametersKey = "parameters";

// The key goes in the outer failure and the problem in the inner one: 70000 for decimals gives
// AtKey with "parameters.decimals" around MustBeWholeNumber with "0" and "65535".
Failure refusal(std::string_view key, FailureCode problem, std::vector<std::string> values = {}) {
    return Failure(FailureCode::AtKey, {std::string(key)}, {Failure(problem, std::move(values))});
}

// A whole number from lowest to highest, or the refusal naming the key.
Result<std::uint64_t> wholeNumber(const Json& value, std::string_view key, std::uint64_t lowest,
                                  std::uint64_t highest) {
    const auto refused = [&] {
        return refusal(key, FailureCode::MustBeWholeNumber,
                       {std::to_string(lowest), std::to_string(highest)});
    };
    // The JSON parser stores a whole number without a minus sign as unsigned, one with it as
    // signed, and one with a point or exponent as floating. So -1, 3.0 and "3" are all refused
    // here, before get() could convert them.
    if (!value.is_number_unsigned()) {
        return refused();
    }
    const auto number = value.get<std::uint64_t>();
    if (number < lowest || number > highest) {
        return refused();
    }
    return number;
}

Result<std::string> text(const Json& value, std::string_view key) {
    if (!value.is_string()) {
        return refusal(key, FailureCode::MustBeText);
    }
    return value.get<std::string>();
}

// The first key of `object` that is not one of `known`.
std::optional<std::string> unknownKey(const Json& object, std::span<const std::string_view> known) {
    // The ordered JSON type keeps the order of the text, so the key returned is the first unknown
    // one in the file.
    for (const auto& [key, value] : object.items()) {
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            return key;
        }
    }
    return std::nullopt;
}

Result<ParameterValues> parameters(const Json& object) {
    if (!object.is_object()) {
        return refusal(kParametersKey, FailureCode::ParametersMustBeObject);
    }
    std::array<std::string_view, kParameterCount> names{};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        names[i] = kParameters[i].name;
    }
    // Done before looking for missing names, so that a misspelt "voltage-hi" is reported itself,
    // not as a missing "voltage-high".
    if (const auto unknown = unknownKey(object, names)) {
        return refusal(std::string(kParametersKey) + "." + *unknown, FailureCode::NotAParameter);
    }
    ParameterValues values{};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        const std::string key = std::string(kParametersKey) + "." + std::string(names[i]);
        const auto found = object.find(names[i]);
        if (found == object.end()) {
            return refusal(key, FailureCode::KeyMissing);
        }
        // The upper bound is the most a 16-bit register holds, so the cast below loses nothing.
        const Result<std::uint64_t> value = wholeNumber(*found, key, 0, 0xFFFF);
        if (!value) {
            return value.failure();
        }
        // Stored by place in kParameters, whatever order the file lists the names in.
        values[i] = static_cast<std::uint16_t>(*value);
    }
    return values;
}

}  // namespace

std::string parameterSetText(const ParameterSet& set) {
    Json parameters = Json::object();
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        parameters[std::string(kParameters[i].name)] = set.values[i];
    }
    Json file = Json::object();
    file[std::string(kVersionKey)] = kParameterFileVersion;
    file[std::string(kStationKey)] = set.station;
    file[std::string(kUnitKey)] = set.unit;
    file[std::string(kSavedKey)] = isoUtcText(set.saved);
    // An empty note is left out; the reader takes a missing note as empty, so the set still comes
    // back equal.
    if (!set.note.empty()) {
        file[std::string(kNoteKey)] = set.note;
    }
    file[std::string(kParametersKey)] = parameters;
    // Indents by two spaces, which also puts each key on its own line. The unit and the note must
    // be UTF-8: dump() throws on other bytes.
    return file.dump(2) + "\n";
}

Result<ParameterSet> readParameterSet(std::string_view content) {
    Json file;
    try {
        file = Json::parse(content);
    } catch (const Json::parse_error& error) {
        return Failure(FailureCode::NotJson, {error.what()});
    }
    // The lookups by key below need an object; valid JSON such as a list or a bare number stops
    // here.
    if (!file.is_object()) {
        return Failure(FailureCode::NotParameterFile);
    }
    constexpr std::array<std::string_view, 6> known = {kVersionKey, kStationKey, kUnitKey,
                                                       kSavedKey,   kNoteKey,    kParametersKey};
    if (const auto unknown = unknownKey(file, known)) {
        return refusal(*unknown, FailureCode::NotParameterFileKey);
    }
    // The note is the one known key not required.
    for (const std::string_view key :
         {kVersionKey, kStationKey, kUnitKey, kSavedKey, kParametersKey}) {
        // Operator [] on a JSON object that can be changed adds a missing key as null, so presence
        // is settled before the lookups below.
        if (!file.contains(key)) {
            return refusal(key, FailureCode::KeyMissing);
        }
    }

    const Json& version = file[std::string(kVersionKey)];
    // The kind is tested first, so get() runs only on a whole number. The refusal quotes the value
    // as JSON, which keeps the text "1" distinct from the number 1.
    if (!version.is_number_integer() || version.get<std::int64_t>() != kParameterFileVersion) {
        return refusal(kVersionKey, FailureCode::FileVersionNotRead,
                       {std::to_string(kParameterFileVersion), version.dump()});
    }

    ParameterSet set;
    const Result<std::uint64_t> station =
        wholeNumber(file[std::string(kStationKey)], kStationKey, kFirstStation, kAnyStation);
    if (!station) {
        return station.failure();
    }
    set.station = static_cast<std::uint8_t>(*station);

    Result<std::string> unit = text(file[std::string(kUnitKey)], kUnitKey);
    if (!unit) {
        return unit.failure();
    }
    set.unit = std::move(unit.value());

    const Result<std::string> saved = text(file[std::string(kSavedKey)], kSavedKey);
    // A value that is not text and a text that is no valid time end in the same refusal, as the
    // time format is what the user has to put right.
    const auto savedTime = saved ? readIsoUtc(*saved) : std::nullopt;
    if (!savedTime) {
        return refusal(kSavedKey, FailureCode::MustBeUtcTime);
    }
    set.saved = *savedTime;

    if (file.contains(kNoteKey)) {
        Result<std::string> note = text(file[std::string(kNoteKey)], kNoteKey);
        if (!note) {
            return note.failure();
        }
        set.note = std::move(note.value());
    }

    const Result<ParameterValues> values = parameters(file[std::string(kParametersKey)]);
    if (!values) {
        return values.failure();
    }
    set.values = *values;
    return set;
}

Result<void> saveParameterSet(const std::filesystem::path& path, const ParameterSet& set) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << parameterSetText(set);
    file.close();
    // One test covers opening, writing and closing: a failed open leaves the stream failed, and
    // close() flushes what is still buffered, so a full disk may show only then.
    if (!file) {
        return Failure(FailureCode::CannotWriteFile, {path.string()});
    }
    return {};
}

Result<ParameterSet> loadParameterSet(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return Failure(FailureCode::CannotReadFile, {path.string()});
    }
    std::ostringstream content;
    // An empty file gives empty text, which the parser refuses, so it ends as NotJson inside
    // InFile.
    content << file.rdbuf();
    Result<ParameterSet> set = readParameterSet(content.str());
    if (!set) {
        return Failure(FailureCode::InFile, {path.string()}, {set.failure()});
    }
    return set;
}

std::string isoUtcText(std::chrono::sys_seconds time) {
    // Rounds down, also before 1970, so the time of day is never negative: one second before 1970
    // gives the day 1969-12-31 and 23:59:59.
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss clock(time - day);
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()));
    return buffer.data();
}

std::optional<std::chrono::sys_seconds> readIsoUtc(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SSZ, nothing more and nothing less.
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
    // Equal lengths also keep every index below inside the text.
    if (text.size() != shape.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A 'd' in the shape takes any digit; every other character must match exactly, so a
        // lower-case "z" or a space for the "T" is refused.
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) {
            return std::nullopt;
        }
    }
    const auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        // Cannot fail, as the loop above let only digits through at these places: in
        // "2026-12-14T09:30:00Z", number(11, 2) reads "09" as 9.
        std::from_chars(text.data() + at, text.data() + at + length, value);
        return value;
    };
    const std::chrono::year_month_day date{std::chrono::year(number(0, 4)),
                                           std::chrono::month(unsigned(number(5, 2))),
                                           std::chrono::day(unsigned(number(8, 2)))};
    const int hours = number(11, 2);
    const int minutes = number(14, 2);
    const int seconds = number(17, 2);
    // The shape admits no sign, so only upper limits need a test. The date check refuses month 13
    // and 30 February; a leap second written as 60 is refused too.
    if (!date.ok() || hours > 23 || minutes > 59 || seconds > 59) {
        return std::nullopt;
    }
    return std::chrono::sys_days(date) + std::chrono::hours(hours) + std::chrono::minutes(minutes) +
           std::chrono::seconds(seconds);
}
