#include "bench/bench_file.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>

#include "modbus/protocol.h"
#include "serial/line_settings.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kVersionKey = "version";
constexpr std::string_view kLinesKey = "lines";
constexpr std::string_view kModulesKey = "modules";
constexpr std::string_view kGasKey = "gas";
constexpr std::string_view kPortKey = "port";
constexpr std::string_view kBaudKey = "baud";
constexpr std::string_view kStationKey = "station";
constexpr std::string_view kSerialKey = "serial";
constexpr std::string_view kModelKey = "model";

constexpr std::array<std::string_view, 4> kBenchKeys = {kVersionKey, kLinesKey, kModulesKey,
                                                        kGasKey};
constexpr std::array<std::string_view, 2> kLineKeys = {kPortKey, kBaudKey};
constexpr std::array<std::string_view, 4> kModuleKeys = {kPortKey, kStationKey, kSerialKey,
                                                         kModelKey};

// Where a value is in the file: as the user reads it ("modules[2].station")
// and as a JSON pointer ("/modules/2/station"), by which its line is found.
struct Place {
    std::string shown;
    std::string pointer;

    Place key(std::string_view name) const {
        return {shown.empty() ? std::string(name) : shown + "." + std::string(name),
                pointer + "/" + std::string(name)};
    }
    Place item(std::size_t index) const {
        return {shown + "[" + std::to_string(index) + "]", pointer + "/" + std::to_string(index)};
    }
};

const Place kTop{};

// The line of the file each value starts on, by its JSON pointer; empty for
// a bench made in memory.
using Lines = std::map<std::string, std::size_t>;

Failure refusal(const Lines& lines, const Place& place, Failure problem) {
    if (!place.shown.empty()) {
        problem = Failure(FailureCode::AtKey, {place.shown}, {std::move(problem)});
    }
    if (const auto found = lines.find(place.pointer); found != lines.end()) {
        problem =
            Failure(FailureCode::AtLine, {std::to_string(found->second)}, {std::move(problem)});
    }
    return problem;
}

// What the parser has read so far, told to the position handler as it reads:
// lines counted by the line breaks behind it.
struct ReadPosition {
    std::size_t lineBreaks = 0;
    char last = 0;
};

// Reads a text a character at a time and counts the line breaks read.
class CountingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator() = default;
    CountingIterator(const char* at, ReadPosition* position) : at_(at), position_(position) {}

    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        position_->last = *at_;
        position_->lineBreaks += *at_ == '\n' ? 1 : 0;
        ++at_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

private:
    const char* at_ = nullptr;
    ReadPosition* position_ = nullptr;
};

// Notes the line of every key and of every item of an array, as the parser
// comes to it. A key has been read to its closing quote when the parser tells
// it, and an object or array to its opening bracket; a number has been read
// one character further, to see where it ends.
class LineFinder : public nlohmann::json_sax<Json> {
public:
    explicit LineFinder(const ReadPosition& position) : position_(position) {}

    Lines lines;

    bool null() override { return scalar(0); }
    bool boolean(bool) override { return scalar(0); }
    bool number_integer(number_integer_t) override { return number(); }
    bool number_unsigned(number_unsigned_t) override { return number(); }
    bool number_float(number_float_t, const string_t&) override { return number(); }
    bool string(string_t&) override { return scalar(0); }
    bool binary(binary_t&) override { return scalar(0); }
    bool start_object(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        pendingKey_ = name;
        lines[open_.back().pointer + "/" + name] = line(0);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    struct Container {
        std::string pointer;
        bool array = false;
        std::size_t items = 0;
    };

    std::size_t line(std::size_t behind) const { return position_.lineBreaks - behind + 1; }

    bool number() { return scalar(position_.last == '\n' ? 1 : 0); }

    bool scalar(std::size_t behind) {
        if (!open_.empty() && open_.back().array) {
            lines[itemPointer()] = line(behind);
        }
        return true;
    }

    bool open(bool array) {
        std::string pointer;
        if (open_.empty()) {
            lines[pointer] = line(0);
        } else if (open_.back().array) {
            pointer = itemPointer();
            lines[pointer] = line(0);
        } else {
            pointer = open_.back().pointer + "/" + pendingKey_;
        }
        open_.push_back({pointer, array, 0});
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    // The pointer of the array's next item, counting it.
    std::string itemPointer() {
        Container& array = open_.back();
        return array.pointer + "/" + std::to_string(array.items++);
    }

    const ReadPosition& position_;
    std::vector<Container> open_;
    std::string pendingKey_;
};

Lines linesOf(std::string_view text) {
    ReadPosition position;
    LineFinder finder(position);
    Json::sax_parse(CountingIterator(text.data(), &position),
                    CountingIterator(text.data() + text.size(), &position), &finder);
    return finder.lines;
}

// nlohmann's message without its own prefix and position: what went wrong.
std::string parseProblem(const Json::parse_error& error) {
    const std::string what = error.what();
    const std::size_t column = what.find("column ");
    const std::size_t colon = what.find(": ", column == std::string::npos ? 0 : column);
    return colon == std::string::npos ? what : what.substr(colon + 2);
}

std::size_t lineOfByte(std::string_view text, std::size_t byte) {
    // The parser counts bytes from 1, up to and including the one it stopped at.
    const std::size_t before = std::min(text.size(), byte > 0 ? byte - 1 : 0);
    return std::size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(before), '\n')) + 1;
}

bool benchRate(std::uint64_t baud) {
    return std::ranges::find(kOfferedRates, baud) != kOfferedRates.end();
}

// "must be 2400, 4800, 9600 or 19200".
Failure mustBeRate() {
    std::string first;
    for (std::size_t i = 0; i + 1 < kOfferedRates.size(); ++i) {
        first += (i == 0 ? "" : ", ") + std::to_string(kOfferedRates[i]);
    }
    return Failure(FailureCode::MustBeRate, {first, std::to_string(kOfferedRates.back())});
}

Failure mustBeStation() {
    return Failure(FailureCode::MustBeWholeNumber,
                   {std::to_string(kFirstStation), std::to_string(kLastDeviceStation)});
}

// A bench read from a file or made in memory, checked against itself: what
// checkBench promises.
Result<void> check(const Bench& bench, const Lines& lines) {
    const Place linesPlace = kTop.key(kLinesKey);
    for (std::size_t i = 0; i < bench.lines.size(); ++i) {
        const BenchLine& line = bench.lines[i];
        const Place place = linesPlace.item(i);
        if (line.port.empty()) {
            return refusal(lines, place.key(kPortKey), Failure(FailureCode::MustNamePort));
        }
        const auto first = std::ranges::find(bench.lines, line.port, &BenchLine::port);
        if (first != bench.lines.begin() + std::ptrdiff_t(i)) {
            return refusal(lines, place.key(kPortKey),
                           Failure(FailureCode::PortOfLineAlready,
                                   {line.port, std::to_string(first - bench.lines.begin())}));
        }
        if (line.baud < 0 || !benchRate(std::uint64_t(line.baud))) {
            return refusal(lines, place.key(kBaudKey), mustBeRate());
        }
    }
    const Place modulesPlace = kTop.key(kModulesKey);
    for (std::size_t i = 0; i < bench.modules.size(); ++i) {
        const BenchModule& module = bench.modules[i];
        const Place place = modulesPlace.item(i);
        if (std::ranges::find(bench.lines, module.port, &BenchLine::port) == bench.lines.end()) {
            return refusal(lines, place.key(kPortKey),
                           Failure(FailureCode::NotPortOfAnyLine,
                                   {module.port.empty() ? std::string("\"\"") : module.port}));
        }
        if (module.station < kFirstStation || module.station > kLastDeviceStation) {
            return refusal(lines, place.key(kStationKey), mustBeStation());
        }
        const auto first = std::ranges::find_if(bench.modules, [&](const BenchModule& other) {
            return other.port == module.port && other.station == module.station;
        });
        if (first != bench.modules.begin() + std::ptrdiff_t(i)) {
            return refusal(lines, place.key(kStationKey),
                           Failure(FailureCode::StationOfModuleAlready,
                                   {std::to_string(module.station), module.port,
                                    std::to_string(first - bench.modules.begin())}));
        }
    }
    // Kept values are JSON, and the gas an object, whoever made the bench.
    const auto isJson = [](const std::string& text) { return Json::accept(text); };
    const auto keptAreJson = [&](const UnknownKeys& unknown) {
        return std::ranges::all_of(unknown, [&](const auto& kept) { return isJson(kept.second); });
    };
    if (!isJson(bench.gas) || !Json::parse(bench.gas).is_object()) {
        return refusal(lines, kTop.key(kGasKey), Failure(FailureCode::MustBeObject));
    }
    if (!keptAreJson(bench.unknown) ||
        !std::ranges::all_of(bench.lines, keptAreJson, &BenchLine::unknown) ||
        !std::ranges::all_of(bench.modules, keptAreJson, &BenchModule::unknown)) {
        return Failure(FailureCode::UnknownKeyNotJson);
    }
    return {};
}

// The fields of one object: its known keys checked as they are taken, the
// unknown ones kept.
class Fields {
public:
    Fields(const Json& object, const Place& place, const Lines& lines,
           std::span<const std::string_view> known)
        : object_(object), place_(place), lines_(lines) {
        for (const auto& [key, value] : object.items()) {
            if (std::ranges::find(known, key) == known.end()) {
                unknown.emplace_back(key, value.dump());
            }
        }
    }

    UnknownKeys unknown;

    Failure refuse(std::string_view key, Failure problem) const {
        return refusal(lines_, place_.key(key), std::move(problem));
    }

    // The value of a key that must be there; a refusal naming the object's
    // line when it is not.
    Result<const Json*> required(std::string_view key) const {
        const auto found = object_.find(key);
        if (found == object_.end()) {
            // On the line of the object that lacks it.
            return refusal(lines_, {place_.key(key).shown, place_.pointer},
                           Failure(FailureCode::KeyMissing));
        }
        return &*found;
    }

    Result<std::string> text(std::string_view key) const {
        const Result<const Json*> value = required(key);
        if (!value) {
            return value.failure();
        }
        if (!(*value)->is_string()) {
            return refuse(key, Failure(FailureCode::MustBeText));
        }
        return (*value)->get<std::string>();
    }

    Result<std::optional<std::string>> optionalText(std::string_view key) const {
        if (!object_.contains(key)) {
            return std::optional<std::string>();
        }
        Result<std::string> value = text(key);
        if (!value) {
            return value.failure();
        }
        return std::optional<std::string>(std::move(*value));
    }

    // A whole number that `allowed` takes, or the refusal saying what it must be.
    Result<std::uint64_t> number(std::string_view key,
                                 const std::function<bool(std::uint64_t)>& allowed,
                                 const Failure& must) const {
        const Result<const Json*> value = required(key);
        if (!value) {
            return value.failure();
        }
        if (!(*value)->is_number_unsigned() || !allowed((*value)->get<std::uint64_t>())) {
            return refuse(key, Failure(FailureCode::NotThisValue, {(*value)->dump()}, {must}));
        }
        return (*value)->get<std::uint64_t>();
    }

private:
    const Json& object_;
    const Place& place_;
    const Lines& lines_;
};

Result<BenchLine> benchLineOf(const Json& object, const Place& place, const Lines& lines) {
    if (!object.is_object()) {
        return refusal(lines, place, Failure(FailureCode::LineMustBeObject));
    }
    Fields fields(object, place, lines, kLineKeys);
    BenchLine line;
    Result<std::string> port = fields.text(kPortKey);
    if (!port) {
        return port.failure();
    }
    line.port = std::move(*port);
    const Result<std::uint64_t> baud = fields.number(kBaudKey, benchRate, mustBeRate());
    if (!baud) {
        return baud.failure();
    }
    line.baud = int(*baud);
    line.unknown = std::move(fields.unknown);
    return line;
}

Result<BenchModule> moduleOf(const Json& object, const Place& place, const Lines& lines) {
    if (!object.is_object()) {
        return refusal(lines, place, Failure(FailureCode::ModuleMustBeObject));
    }
    Fields fields(object, place, lines, kModuleKeys);
    BenchModule module;
    Result<std::string> port = fields.text(kPortKey);
    if (!port) {
        return port.failure();
    }
    module.port = std::move(*port);
    const Result<std::uint64_t> station = fields.number(
        kStationKey,
        [](std::uint64_t number) {
            return number >= kFirstStation && number <= kLastDeviceStation;
        },
        mustBeStation());
    if (!station) {
        return station.failure();
    }
    module.station = static_cast<std::uint8_t>(*station);
    for (const auto& [key, field] :
         {std::pair{kSerialKey, &BenchModule::serial}, std::pair{kModelKey, &BenchModule::model}}) {
        Result<std::optional<std::string>> value = fields.optionalText(key);
        if (!value) {
            return value.failure();
        }
        module.*field = std::move(*value);
    }
    module.unknown = std::move(fields.unknown);
    return module;
}

// The items of an array of the file, each made by `make`.
template <typename Item>
Result<std::vector<Item>> itemsOf(const Fields& fields, std::string_view key, const Lines& lines,
                                  Result<Item> (*make)(const Json&, const Place&, const Lines&)) {
    const Result<const Json*> array = fields.required(key);
    if (!array) {
        return array.failure();
    }
    if (!(*array)->is_array()) {
        return fields.refuse(key, Failure(FailureCode::MustBeList));
    }
    std::vector<Item> items;
    const Place place = kTop.key(key);
    for (std::size_t i = 0; i < (*array)->size(); ++i) {
        Result<Item> item = make((**array)[i], place.item(i), lines);
        if (!item) {
            return item.failure();
        }
        items.push_back(std::move(*item));
    }
    return items;
}

// A value as JSON text on one line, and texts as UTF-8 even when they were
// made in memory from something else.
std::string compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A value below the top, indented under its key.
std::string nested(const Json& value) {
    std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    std::string shifted;
    for (const char c : text) {
        shifted += c;
        if (c == '\n') {
            shifted += "  ";
        }
    }
    return shifted;
}

std::string member(std::string_view key, const std::string& value) {
    return compact(Json(std::string(key))) + ": " + value;
}

// {"key": value, …} on one line: the known keys, then those kept.
std::string oneLine(const std::vector<std::string>& members, const UnknownKeys& unknown) {
    std::string text = "{";
    for (const std::string& each : members) {
        text += (text.size() > 1 ? ", " : "") + each;
    }
    for (const auto& [key, value] : unknown) {
        text += (text.size() > 1 ? ", " : "") + member(key, compact(Json::parse(value)));
    }
    return text + "}";
}

std::string list(std::string_view key, const std::vector<std::string>& items) {
    if (items.empty()) {
        return "  " + member(key, "[]");
    }
    std::string text = "  " + member(key, "[\n");
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += "    " + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
    }
    return text + "  ]";
}

}  // namespace

Result<void> checkBench(const Bench& bench) {
    return check(bench, {});
}

std::string benchText(const Bench& bench) {
    std::vector<std::string> lines;
    for (const BenchLine& line : bench.lines) {
        lines.push_back(oneLine({member(kPortKey, compact(Json(line.port))),
                                 member(kBaudKey, std::to_string(line.baud))},
                                line.unknown));
    }
    std::vector<std::string> modules;
    for (const BenchModule& module : bench.modules) {
        std::vector<std::string> members = {member(kPortKey, compact(Json(module.port))),
                                            member(kStationKey, std::to_string(module.station))};
        if (module.serial) {
            members.push_back(member(kSerialKey, compact(Json(*module.serial))));
        }
        if (module.model) {
            members.push_back(member(kModelKey, compact(Json(*module.model))));
        }
        modules.push_back(oneLine(members, module.unknown));
    }
    std::string text = "{\n  " + member(kVersionKey, std::to_string(kBenchFileVersion)) + ",\n";
    text += list(kLinesKey, lines) + ",\n";
    text += list(kModulesKey, modules) + ",\n";
    text += "  " + member(kGasKey, nested(Json::parse(bench.gas)));
    for (const auto& [key, value] : bench.unknown) {
        text += ",\n  " + member(key, nested(Json::parse(value)));
    }
    return text + "\n}\n";
}

Result<Bench> readBench(std::string_view content) {
    Json file;
    try {
        file = Json::parse(content);
    } catch (const Json::parse_error& error) {
        return Failure(FailureCode::AtLine, {std::to_string(lineOfByte(content, error.byte))},
                       {Failure(FailureCode::NotJson, {parseProblem(error)})});
    }
    const Lines lines = linesOf(content);
    if (!file.is_object()) {
        return refusal(lines, kTop, Failure(FailureCode::NotBenchFile));
    }
    const Fields fields(file, kTop, lines, kBenchKeys);
    const Result<const Json*> version = fields.required(kVersionKey);
    if (!version) {
        return version.failure();
    }
    if (!(*version)->is_number_integer() || (*version)->get<std::int64_t>() != kBenchFileVersion) {
        return fields.refuse(kVersionKey,
                             Failure(FailureCode::FileVersionNotRead,
                                     {std::to_string(kBenchFileVersion), (*version)->dump()}));
    }

    Bench bench;
    Result<std::vector<BenchLine>> benchLines = itemsOf(fields, kLinesKey, lines, &benchLineOf);
    if (!benchLines) {
        return benchLines.failure();
    }
    bench.lines = std::move(*benchLines);
    Result<std::vector<BenchModule>> modules = itemsOf(fields, kModulesKey, lines, &moduleOf);
    if (!modules) {
        return modules.failure();
    }
    bench.modules = std::move(*modules);
    if (const auto gas = file.find(kGasKey); gas != file.end()) {
        if (!gas->is_object()) {
            return fields.refuse(kGasKey, Failure(FailureCode::MustBeObject));
        }
        bench.gas = gas->dump();
    }
    bench.unknown = fields.unknown;

    if (const Result<void> checked = check(bench, lines); !checked) {
        return checked.failure();
    }
    return bench;
}

Result<void> saveBench(const std::filesystem::path& path, const Bench& bench) {
    if (const Result<void> checked = checkBench(bench); !checked) {
        return Failure(FailureCode::NotSaved, {}, {checked.failure()});
    }
    namespace fs = std::filesystem;
    const fs::path fresh = path.parent_path() / ("." + path.filename().string() + ".new");
    std::ofstream file(fresh, std::ios::binary | std::ios::trunc);
    file << benchText(bench);
    file.close();
    std::error_code error;
    if (file) {
        fs::rename(fresh, path, error);
    }
    if (!file || error) {
        fs::remove(fresh, error);  // half a bench is of no use to anyone
        return Failure(FailureCode::CannotWriteFile, {path.string()});
    }
    return {};
}

Result<Bench> loadBench(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return Failure(FailureCode::CannotReadFile, {path.string()});
    }
    std::ostringstream content;
    content << file.rdbuf();
    Result<Bench> bench = readBench(content.str());
    if (!bench) {
        return Failure(FailureCode::InFile, {path.string()}, {bench.failure()});
    }
    return bench;
}
