/*
 * Turns the text of a bench file into a `Bench` and back, and refuses a bench that contradicts
 * itself. Reading parses the text into a JSON tree, walks it a second time to learn on which line
 * the values stand, builds the typed parts through `Fields`, and then holds the finished bench
 * against itself in `check`. Refusals pass through `refusal`, which wraps the problem in its key
 * and, when the line map knows it, its line. Keys the reader does not know travel along as JSON
 * text and are written back. Writing lays the text out by hand, and saving checks the bench first,
 * because the writer parses those kept texts again and relies on their being JSON.
 */
#include "bench/bench_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>
#include <tuple>

#include "modbus/protocol.h"
#include "serial/line_settings.h"

namespace {

using Json = nlohmann::ordered_json;

// A value as JSON text on one line, and texts as UTF-8 even when they were
// made in memory from something else.
std::string compact(const Json& value) {
    // An indent of -1 puts the value on one line, and `false` leaves characters beyond ASCII
    // unescaped. The `replace` handler puts a replacement character where bytes are not UTF-8; the
    // library's default handler would throw there.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A number as the file had it: whole numbers without a point.
std::string fileNumberText(double value) {
    // Below 1e15 a double holds whole numbers exactly and the cast to 64 bits cannot overflow. So
    // 50.0 becomes "50", where the library would write "50.0", while 0.5 fails the first test and
    // goes through `compact`.
    if (std::trunc(value) == value && std::abs(value) < 1e15) {
        return std::to_string(static_cast<std::int64_t>(value));
    }
    return compact(Json(value));
}

// A setpoint is one holding register.
constexpr std::uint32_t kMaxSetpoint = 0xFFFF;

// The reader, the checks and the writer share these names. Changing one changes the file format: a
// file with the former name would then lack the key, or have it kept among the unknown ones.
constexpr std::string_view kVersionKey = "version";
constexpr std::string_view kLinesKey = "lines";
constexpr std::string_view kModulesKey = "modules";
constexpr std::string_view kGasKey = "gas";
constexpr std::string_view kPortKey = "port";
constexpr std::string_view kBaudKey = "baud";
constexpr std::string_view kStationKey = "station";
constexpr std::string_view kSerialKey = "serial";
constexpr std::string_view kModelKey = "model";
constexpr std::string_view kValvesKey = "valves";
constexpr std::string_view kCylindersKey = "cylinders";
constexpr std::string_view kFlushKey = "flush_s";
constexpr std::string_view kChannelsKey = "channels";
constexpr std::string_view kConcentrationKey = "concentration";
constexpr std::string_view kIdKey = "id";
constexpr std::string_view kExpiryKey = "expiry";
constexpr std::string_view kDilutionKey = "dilution";
constexpr std::string_view kTotalFlowKey = "total_flow";
constexpr std::string_view kToleranceKey = "tolerance_percent";
constexpr std::string_view kSettleKey = "settle_s";
// Serves twice: as the key of a controller under the dilution, and as the name `checkDilution`
// looks for among the cylinders.
constexpr std::string_view kSpanKey = "span";
constexpr std::string_view kDiluentKey = "diluent";
constexpr std::string_view kSetpointKey = "setpoint";
constexpr std::string_view kFlowKey = "flow";
constexpr std::string_view kScaleKey = "scale";

// `Fields` sorts keys by these lists. A key that is read but not listed here would also be kept as
// unknown, and so be written twice; one that is listed but not read would be lost at the next
// save.
constexpr std::array<std::string_view, 4> kBenchKeys = {kVersionKey, kLinesKey, kModulesKey,
                                                        kGasKey};
constexpr std::array<std::string_view, 2> kLineKeys = {kPortKey, kBaudKey};
constexpr std::array<std::string_view, 4> kModuleKeys = {kPortKey, kStationKey, kSerialKey,
                                                         kModelKey};
constexpr std::array<std::string_view, 4> kGasKeys = {kValvesKey, kCylindersKey, kFlushKey,
                                                      kDilutionKey};
constexpr std::array<std::string_view, 6> kDilutionKeys = {kPortKey,   kTotalFlowKey, kToleranceKey,
                                                           kSettleKey, kSpanKey,      kDiluentKey};
constexpr std::array<std::string_view, 4> kControllerKeys = {kStationKey, kSetpointKey, kFlowKey,
                                                             kScaleKey};
constexpr std::array<std::string_view, 3> kValvesKeys = {kPortKey, kStationKey, kChannelsKey};
constexpr std::array<std::string_view, 3> kCylinderKeys = {kConcentrationKey, kIdKey, kExpiryKey};

// Where a value is in the file: as the user reads it ("modules[2].station")
// and as a JSON pointer ("/modules/2/station"), by which its line is found.
struct Place {
    // The dotted form goes into the failure's words; the slashed one is only a lookup key. It has
    // to be joined exactly as `LineFinder` joins its own, or `refusal` finds no line, so a change
    // to the joining belongs in both.
    std::string shown;
    std::string pointer;

    // At the top `shown` is empty and no dot is put in front: `kTop.key("gas").key("valves")`
    // shows as "gas.valves" and points to "/gas/valves".
    Place key(std::string_view name) const {
        return {shown.empty() ? std::string(name) : shown + "." + std::string(name),
                pointer + "/" + std::string(name)};
    }
    Place item(std::size_t index) const {
        return {shown + "[" + std::to_string(index) + "]", pointer + "/" + std::to_string(index)};
    }
};

// The whole file: the empty pointer is the one under which `LineFinder` notes the outermost object
// or array, and the empty `shown` makes `refusal` leave out the key.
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
    // The character passed last, by which `LineFinder::number` tells whether reading beyond a
    // number has already crossed a line break.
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

    // A forward iterator has to be default constructible. One made this way has no text and no
    // position, and must not be read from or moved.
    CountingIterator() = default;
    // Copies share the one `ReadPosition`. A line break passed by two copies would be counted
    // twice, so the count holds for a single walk through the text.
    CountingIterator(const char* at, ReadPosition* position) : at_(at), position_(position) {}

    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        // The character being left is noted before the pointer moves on, so it counts as read once
        // it has been passed. At the end of the text there is no character to note, and the
        // iterator must not be moved further.
        position_->last = *at_;
        position_->lineBreaks += *at_ == '\n' ? 1 : 0;
        ++at_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        // Goes through the other increment, so that the step is counted there and counted once.
        ++*this;
        return before;
    }
    // Compares the place in the text alone. The end iterator carries the same position but is not
    // moved, so it takes no part in the count.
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
    // Keeps a reference: the position must outlive the finder and be the very one the iterators
    // write to, since the line numbers are taken from it at the moment the parser calls.
    explicit LineFinder(const ReadPosition& position) : position_(position) {}

    Lines lines;

    // Words such as null and true end at their own last letter and a string ends at its closing
    // quote, so nothing beyond them has been read and no break has to be taken back. A JSON string
    // cannot hold a raw line break, so the line it ends on is also the one it starts on.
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
        // Kept for `open`: when the value of this key is an object or array, its pointer is made
        // from this name. The key's own line is noted here, so neither `scalar` nor `open` notes
        // it again.
        pendingKey_ = name;
        lines[open_.back().pointer + "/" + name] = line(0);
        return true;
    }
    // False stops the parse, and the lines found until then stay in the map. `readBench` has
    // already parsed the same text once before it asks for the lines.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // An object or array the parser is inside of. `items` is how many items of an array have been
    // met, and so the index of the next one; for an object it stays 0.
    struct Container {
        std::string pointer;
        bool array = false;
        std::size_t items = 0;
    };

    std::size_t line(std::size_t behind) const { return position_.lineBreaks - behind + 1; }

    // With a comma, a space or a carriage return after the number, the character read beyond it is
    // no line feed and nothing is taken back.
    bool number() { return scalar(position_.last == '\n' ? 1 : 0); }

    // Notes array items only: a value under a key has the key's line already. A file that is
    // nothing but a scalar gets no entry at all, so its refusal names no line.
    bool scalar(std::size_t behind) {
        if (!open_.empty() && open_.back().array) {
            lines[itemPointer()] = line(behind);
        }
        return true;
    }

    // Works out the pointer from what encloses the new container. For {"lines": [{"port": …}]} the
    // outer object gets "", the array "/lines" from the pending key, the inner object "/lines/0",
    // and the key in it "/lines/0/port". Under a key no line is noted, as `key` has done so.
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

    // Returns to the enclosing container, whose item count goes on where it stopped. The pending
    // key needs no restoring: in an object the next value has a key of its own before it.
    bool close() {
        open_.pop_back();
        return true;
    }

    // The pointer of the array's next item, counting it.
    std::string itemPointer() {
        // The index moves on with the call, so `scalar` and `open` ask once for an item. A second
        // call for the same item would shift the pointers of the items after it.
        Container& array = open_.back();
        return array.pointer + "/" + std::to_string(array.items++);
    }

    const ReadPosition& position_;
    std::vector<Container> open_;
    std::string pendingKey_;
};

// A second reading of the text, needed because the parsed tree is not asked for positions. Both
// iterators write to one `ReadPosition`, which the finder reads while the parser runs; the
// position is declared first because the finder refers to it.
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

// Takes the full 64 bits, so that a number from the file is compared before it is narrowed to an
// int and cannot become an offered rate by being cut down.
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

// Words the range that `deviceStation` tests; the two have to stay in step, or a refusal would
// name limits that are not the ones applied.
Failure mustBeStation() {
    return Failure(FailureCode::MustBeWholeNumber,
                   {std::to_string(kFirstStation), std::to_string(kLastDeviceStation)});
}

// Also asked before a number is narrowed: 257 cut to eight bits first would pass as station 1.
bool deviceStation(std::uint64_t number) {
    return number >= kFirstStation && number <= kLastDeviceStation;
}

// A coil one read from coil 0 reaches, so that the states of every channel
// come back in one reply.
bool readableCoil(std::uint64_t number) {
    // A read that starts at coil 0 takes in at most `kMaxCoilReadCount` coils, so the highest one
    // it reaches is one less. `mustBeCoil` names the same limit.
    return number < std::uint64_t(kMaxCoilReadCount);
}

Failure mustBeCoil() {
    return Failure(FailureCode::MustBeWholeNumber, {"0", std::to_string(kMaxCoilReadCount - 1)});
}

// Infinity would pass the comparison alone, hence the test for a finite number. JSON has no text
// for infinity or for a value that is not a number, so neither could be written and read back.
bool aboveZero(double number) {
    return std::isfinite(number) && number > 0;
}

// For lengths of time, where zero means no wait and is allowed; `aboveZero` is for amounts that
// would make no sense at zero.
bool notBelowZero(double number) {
    return std::isfinite(number) && number >= 0;
}

// Whether `station` on `port` is a device's already: a module's or the
// valves'. The refusal saying whose, when it is.
std::optional<Failure> deviceAt(const Bench& bench, const std::string& port, std::uint8_t station) {
    // The module's place is counted from 0, as in the shown form "modules[0]". The mass flow
    // controllers are not looked at here; `checkDilution` compares those two with each other
    // itself.
    const auto module = std::ranges::find_if(bench.modules, [&](const BenchModule& each) {
        return each.port == port && each.station == station;
    });
    if (module != bench.modules.end()) {
        return Failure(
            FailureCode::StationOfModuleAlready,
            {std::to_string(station), port, std::to_string(module - bench.modules.begin())});
    }
    if (bench.gas.valves && bench.gas.valves->port == port &&
        bench.gas.valves->station == station) {
        return Failure(FailureCode::StationIsValves, {std::to_string(station), port});
    }
    return std::nullopt;
}

// The dilution against the bench's lines, devices and cylinders.
Result<void> checkDilution(const Bench& bench, const Lines& lines) {
    // The dilution must be there: `checkGas` calls this only when it is, and does so last, when
    // the valves and cylinders used below have passed their own checks.
    const GasDilution& dilution = *bench.gas.dilution;
    const Place place = kTop.key(kGasKey).key(kDilutionKey);
    if (std::ranges::find(bench.lines, dilution.port, &BenchLine::port) == bench.lines.end()) {
        // An empty name is shown as a pair of quotes, so that the message does not have a gap
        // where the port should stand.
        return refusal(lines, place.key(kPortKey),
                       Failure(FailureCode::NotPortOfAnyLine,
                               {dilution.port.empty() ? std::string("\"\"") : dilution.port}));
    }
    if (std::ranges::find(bench.gas.cylinders, kSpanKey, &BenchCylinder::name) ==
        bench.gas.cylinders.end()) {
        return refusal(lines, place, Failure(FailureCode::NeedsSpanCylinder));
    }
    if (!aboveZero(dilution.totalFlow)) {
        return refusal(lines, place.key(kTotalFlowKey), Failure(FailureCode::MustBeAboveZero));
    }
    if (!aboveZero(dilution.tolerancePercent)) {
        return refusal(lines, place.key(kToleranceKey), Failure(FailureCode::MustBeAboveZero));
    }
    if (!notBelowZero(dilution.settleSeconds)) {
        return refusal(lines, place.key(kSettleKey), Failure(FailureCode::MustBeSeconds));
    }
    // Both controllers go through the same tests, and the key beside each makes the place for a
    // refusal.
    for (const auto& [key, controller] :
         {std::pair{kSpanKey, &dilution.span}, std::pair{kDiluentKey, &dilution.diluent}}) {
        const Place at = place.key(key);
        if (!deviceStation(controller->station)) {
            return refusal(lines, at.key(kStationKey), mustBeStation());
        }
        if (std::optional<Failure> device = deviceAt(bench, dilution.port, controller->station)) {
            return refusal(lines, at.key(kStationKey), std::move(*device));
        }
        // Comes before the division below, which needs a scale that is not zero.
        if (!aboveZero(controller->scale)) {
            return refusal(lines, at.key(kScaleKey), Failure(FailureCode::MustBeAboveZero));
        }
        // A flow is a count times the scale, and either controller has to be able to carry the
        // total flow alone. With a scale of 0.01, a total of 500 needs the count 50000 and fits in
        // a register, while 1000 would need 100000 and is refused.
        if (dilution.totalFlow / controller->scale > double(kMaxSetpoint)) {
            return refusal(lines, place.key(kTotalFlowKey),
                           Failure(FailureCode::MoreThanControllerTakes,
                                   {std::string(key), std::to_string(kMaxSetpoint),
                                    fileNumberText(controller->scale)}));
        }
    }
    // Comparing stations is enough, since both controllers are on the dilution's one port.
    if (dilution.span.station == dilution.diluent.station) {
        return refusal(lines, place.key(kDiluentKey).key(kStationKey),
                       Failure(FailureCode::StationOfSpanController,
                               {std::to_string(dilution.diluent.station)}));
    }
    return {};
}

// The valves and the cylinders checked against the bench and themselves.
Result<void> checkGas(const Bench& bench, const Lines& lines) {
    const Place gasPlace = kTop.key(kGasKey);
    if (const std::optional<GasValves>& valves = bench.gas.valves) {
        const Place place = gasPlace.key(kValvesKey);
        if (std::ranges::find(bench.lines, valves->port, &BenchLine::port) == bench.lines.end()) {
            return refusal(lines, place.key(kPortKey),
                           Failure(FailureCode::NotPortOfAnyLine,
                                   {valves->port.empty() ? std::string("\"\"") : valves->port}));
        }
        if (!deviceStation(valves->station)) {
            return refusal(lines, place.key(kStationKey), mustBeStation());
        }
        // Looks through the modules only. `deviceAt` looks at the valves too, and would find these
        // valves standing in their own way.
        const auto module = std::ranges::find_if(bench.modules, [&](const BenchModule& each) {
            return each.port == valves->port && each.station == valves->station;
        });
        if (module != bench.modules.end()) {
            return refusal(lines, place.key(kStationKey),
                           Failure(FailureCode::StationOfModuleAlready,
                                   {std::to_string(valves->station), valves->port,
                                    std::to_string(module - bench.modules.begin())}));
        }
        const Place channels = place.key(kChannelsKey);
        if (valves->channels.empty()) {
            return refusal(lines, channels, Failure(FailureCode::MustNameChannel));
        }
        for (auto channel = valves->channels.begin(); channel != valves->channels.end();
             ++channel) {
            if (channel->name.empty()) {
                return refusal(lines, channels, Failure(FailureCode::ChannelMustHaveName));
            }
            if (!readableCoil(channel->coil)) {
                return refusal(lines, channels.key(channel->name), mustBeCoil());
            }
            // The search ends just before this channel, so coming back with the channel itself
            // means that no earlier one has the name. Of the names a, b, a, the third search stops
            // at the first a and is refused. The coils below are compared in the same way.
            const auto first = std::ranges::find(valves->channels.begin(), channel, channel->name,
                                                 &GasChannel::name);
            if (first != channel) {
                return refusal(lines, channels.key(channel->name),
                               Failure(FailureCode::IsNamedTwice));
            }
            const auto same = std::ranges::find(valves->channels.begin(), channel, channel->coil,
                                                &GasChannel::coil);
            if (same != channel) {
                return refusal(lines, channels.key(channel->name),
                               Failure(FailureCode::CoilOfChannelAlready,
                                       {std::to_string(channel->coil), same->name}));
            }
        }
    }
    const Place cylinders = gasPlace.key(kCylindersKey);
    for (auto cylinder = bench.gas.cylinders.begin(); cylinder != bench.gas.cylinders.end();
         ++cylinder) {
        if (cylinder->name.empty()) {
            return refusal(lines, cylinders, Failure(FailureCode::CylinderMustHaveName));
        }
        // Made after the test for an empty name, which has no key of its own to point to and is
        // refused at the list instead.
        const Place place = cylinders.key(cylinder->name);
        if (std::ranges::find(bench.gas.cylinders.begin(), cylinder, cylinder->name,
                              &BenchCylinder::name) != cylinder) {
            return refusal(lines, place, Failure(FailureCode::IsNamedTwice));
        }
        if (!aboveZero(cylinder->concentration)) {
            return refusal(lines, place.key(kConcentrationKey),
                           Failure(FailureCode::MustBeAboveZero));
        }
        if (cylinder->id.empty()) {
            return refusal(lines, place.key(kIdKey), Failure(FailureCode::MustNameCylinder));
        }
        if (cylinder->expiry.empty()) {
            return refusal(lines, place.key(kExpiryKey), Failure(FailureCode::MustGiveExpiry));
        }
    }
    // The flush time may be left out, which is kept apart from a time of 0; a time that is not
    // given is not tested.
    if (bench.gas.flushSeconds && !notBelowZero(*bench.gas.flushSeconds)) {
        return refusal(lines, gasPlace.key(kFlushKey), Failure(FailureCode::MustBeSeconds));
    }
    if (bench.gas.dilution) {
        return checkDilution(bench, lines);
    }
    return {};
}

// A bench read from a file or made in memory, checked against itself: what
// checkBench promises.
Result<void> check(const Bench& bench, const Lines& lines) {
    // The first problem ends the check, so one refusal is given at a time: lines first, then
    // modules, which need the lines' ports, then the gas, which needs both. Tests that the reading
    // functions have made already are made again, because a bench made in memory has not passed
    // through them.
    const Place linesPlace = kTop.key(kLinesKey);
    for (std::size_t i = 0; i < bench.lines.size(); ++i) {
        const BenchLine& line = bench.lines[i];
        const Place place = linesPlace.item(i);
        if (line.port.empty()) {
            return refusal(lines, place.key(kPortKey), Failure(FailureCode::MustNamePort));
        }
        // The search runs over the whole list and finds at least this line itself. Finding an
        // earlier place means the port is taken; that place is named in the refusal.
        const auto first = std::ranges::find(bench.lines, line.port, &BenchLine::port);
        if (first != bench.lines.begin() + std::ptrdiff_t(i)) {
            return refusal(lines, place.key(kPortKey),
                           Failure(FailureCode::PortOfLineAlready,
                                   {line.port, std::to_string(first - bench.lines.begin())}));
        }
        // The sign is tested first, so the cast to an unsigned number keeps the value.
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
        // Port and station count together: the same station on two different ports is two modules,
        // and is accepted.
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
    if (Result<void> gas = checkGas(bench, lines); !gas) {
        return gas;
    }
    // Kept values are JSON, whoever made the bench.
    const auto keptAreJson = [](const UnknownKeys& unknown) {
        // `accept` tests the text without throwing. The writer later hands these texts to
        // `Json::parse`, which does throw on text that is not JSON.
        return std::ranges::all_of(unknown,
                                   [](const auto& kept) { return Json::accept(kept.second); });
    };
    // Names the parts of a bench that keep unknown keys. A part that gains such a list has to be
    // added here, or its texts reach the writer untested. The refusal has no place: texts read
    // from a file were made by `dump`, so this concerns benches made in memory.
    if (!keptAreJson(bench.unknown) ||
        !std::ranges::all_of(bench.lines, keptAreJson, &BenchLine::unknown) ||
        !std::ranges::all_of(bench.modules, keptAreJson, &BenchModule::unknown) ||
        !keptAreJson(bench.gas.unknown) ||
        (bench.gas.valves && !keptAreJson(bench.gas.valves->unknown)) ||
        !std::ranges::all_of(bench.gas.cylinders, keptAreJson, &BenchCylinder::unknown) ||
        (bench.gas.dilution && (!keptAreJson(bench.gas.dilution->unknown) ||
                                !keptAreJson(bench.gas.dilution->span.unknown) ||
                                !keptAreJson(bench.gas.dilution->diluent.unknown)))) {
        return Failure(FailureCode::UnknownKeyNotJson);
    }
    return {};
}

// The fields of one object: its known keys checked as they are taken, the
// unknown ones kept.
class Fields {
public:
    // Object, place and lines are kept as references and must outlive the `Fields`. The unknown
    // keys are gathered here, in the order of the file, and the functions below move them into
    // what they build once the known keys have been taken.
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
        // A key that holds null counts as present; the type is for the caller to test. The pointer
        // leads into the parsed tree and is good only as long as that tree is.
        return &*found;
    }

    Result<std::string> text(std::string_view key) const {
        const Result<const Json*> value = required(key);
        if (!value) {
            return value.failure();
        }
        // An empty text passes here. Where one is not allowed, as for a port or a cylinder's id,
        // `check` refuses it.
        if (!(*value)->is_string()) {
            return refuse(key, Failure(FailureCode::MustBeText));
        }
        return (*value)->get<std::string>();
    }

    // Absent and wrong are kept apart: no key gives an empty optional, while a key that holds
    // something other than text, null included, is refused.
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
        // The library marks a number as unsigned when it is written whole and without a minus, so
        // -1 and 9600.0 are both refused before `allowed` is asked. The refusal quotes the value
        // as found and carries `must` as its cause.
        if (!(*value)->is_number_unsigned() || !allowed((*value)->get<std::uint64_t>())) {
            return refuse(key, Failure(FailureCode::NotThisValue, {(*value)->dump()}, {must}));
        }
        return (*value)->get<std::uint64_t>();
    }

    // The station of a device on one of the lines.
    Result<std::uint8_t> station() const {
        const Result<std::uint64_t> value = number(kStationKey, deviceStation, mustBeStation());
        if (!value) {
            return value.failure();
        }
        return static_cast<std::uint8_t>(*value);
    }

    // Any number that `allowed` takes, or the refusal saying what it must be.
    Result<double> decimal(std::string_view key, bool (*allowed)(double),
                           const Failure& must) const {
        const Result<const Json*> value = required(key);
        if (!value) {
            return value.failure();
        }
        // Whole numbers are taken too: 50 in the file arrives as 50.0. The type is tested first,
        // since the conversion to a double would throw on a text.
        if (!(*value)->is_number() || !allowed((*value)->get<double>())) {
            return refuse(key, Failure(FailureCode::NotThisValue, {(*value)->dump()}, {must}));
        }
        return (*value)->get<double>();
    }

    // The object a key holds, or the refusal saying it must be one.
    Result<const Json*> object(std::string_view key, FailureCode must) const {
        Result<const Json*> value = required(key);
        // A missing key keeps its own refusal; only a value that is there can be refused for its
        // type.
        if (value && !(*value)->is_object()) {
            return refuse(key, Failure(must));
        }
        return value;
    }

    bool has(std::string_view key) const { return object_.contains(key); }

private:
    const Json& object_;
    const Place& place_;
    const Lines& lines_;
};

// The functions that build the other parts follow the same course: refuse what is not an object,
// take the known keys one by one, return the first failure as it is, and move the unknown keys
// over at the end. What needs a look at other parts of the bench is left to `check`.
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
    // `benchRate` has let through only an offered rate, so narrowing to an int keeps the value.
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
    const Result<std::uint8_t> station = fields.station();
    if (!station) {
        return station.failure();
    }
    module.station = *station;
    // A table of keys and the members they fill; both are optional, and a key that is absent
    // leaves its member empty.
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

Result<GasValves> valvesOf(const Json& object, const Place& place, const Lines& lines) {
    if (!object.is_object()) {
        return refusal(lines, place, Failure(FailureCode::ValvesMustBeObject));
    }
    Fields fields(object, place, lines, kValvesKeys);
    GasValves valves;
    Result<std::string> port = fields.text(kPortKey);
    if (!port) {
        return port.failure();
    }
    valves.port = std::move(*port);
    const Result<std::uint8_t> station = fields.station();
    if (!station) {
        return station.failure();
    }
    valves.station = *station;
    const Result<const Json*> channels =
        fields.object(kChannelsKey, FailureCode::ChannelsMustBeObject);
    if (!channels) {
        return channels.failure();
    }
    // Has a name because `Fields` keeps a reference to it; a temporary passed in the next line
    // would be gone before the loop uses it.
    const Place channelsPlace = place.key(kChannelsKey);
    // The keys here are channel names chosen by the user, so the list of known keys is empty. They
    // all land in this object's `unknown`, which is not used.
    const Fields coils(**channels, channelsPlace, lines, {});
    // The ordered JSON type gives the channels in the order of the file, and the writer keeps that
    // order. Two channels on one coil pass here and are refused in `check`.
    for (const auto& [name, coil] : (*channels)->items()) {
        const Result<std::uint64_t> number = coils.number(name, readableCoil, mustBeCoil());
        if (!number) {
            return number.failure();
        }
        valves.channels.push_back({name, static_cast<std::uint16_t>(*number)});
    }
    valves.unknown = std::move(fields.unknown);
    return valves;
}

Result<BenchCylinder> cylinderOf(const std::string& name, const Json& object, const Place& place,
                                 const Lines& lines) {
    if (!object.is_object()) {
        return refusal(lines, place, Failure(FailureCode::CylinderMustBeObject));
    }
    Fields fields(object, place, lines, kCylinderKeys);
    BenchCylinder cylinder;
    // The name is the key the cylinder stands under, not a member of its object, so it is handed
    // in beside it.
    cylinder.name = name;
    const Result<double> concentration =
        fields.decimal(kConcentrationKey, aboveZero, Failure(FailureCode::MustBeAboveZero));
    if (!concentration) {
        return concentration.failure();
    }
    cylinder.concentration = *concentration;
    for (const auto& [key, field] :
         {std::pair{kIdKey, &BenchCylinder::id}, std::pair{kExpiryKey, &BenchCylinder::expiry}}) {
        Result<std::string> value = fields.text(key);
        if (!value) {
            return value.failure();
        }
        cylinder.*field = std::move(*value);
    }
    cylinder.unknown = std::move(fields.unknown);
    return cylinder;
}

Result<MassFlowController> controllerOf(const Json& object, const Place& place,
                                        const Lines& lines) {
    if (!object.is_object()) {
        return refusal(lines, place, Failure(FailureCode::ControllerMustBeObject));
    }
    Fields fields(object, place, lines, kControllerKeys);
    MassFlowController controller;
    const Result<std::uint8_t> station = fields.station();
    if (!station) {
        return station.failure();
    }
    controller.station = *station;
    // The limit is the largest 16-bit number, so the cast to `std::uint16_t` below loses nothing.
    const auto isRegister = [](std::uint64_t number) { return number <= 0xFFFF; };
    for (const auto& [key, field] : {std::pair{kSetpointKey, &MassFlowController::setpointRegister},
                                     std::pair{kFlowKey, &MassFlowController::flowRegister}}) {
        const Result<std::uint64_t> reg =
            fields.number(key, isRegister, Failure(FailureCode::MustBeRegister));
        if (!reg) {
            return reg.failure();
        }
        controller.*field = static_cast<std::uint16_t>(*reg);
    }
    const Result<double> scale =
        fields.decimal(kScaleKey, aboveZero, Failure(FailureCode::MustBeFlowOfCount));
    if (!scale) {
        return scale.failure();
    }
    controller.scale = *scale;
    controller.unknown = std::move(fields.unknown);
    return controller;
}

Result<GasDilution> dilutionOf(const Json& object, const Place& place, const Lines& lines) {
    if (!object.is_object()) {
        return refusal(lines, place, Failure(FailureCode::DilutionMustBeObject));
    }
    Fields fields(object, place, lines, kDilutionKeys);
    GasDilution dilution;
    Result<std::string> port = fields.text(kPortKey);
    if (!port) {
        return port.failure();
    }
    dilution.port = std::move(*port);
    // The third entry is the test and the fourth the words for failing it. A tolerance of 0 is
    // refused, while a settling time of 0 is taken.
    for (const auto& [key, field, allowed, must] :
         {std::tuple{kTotalFlowKey, &GasDilution::totalFlow, &aboveZero,
                     FailureCode::MustBeAboveZero},
          std::tuple{kToleranceKey, &GasDilution::tolerancePercent, &aboveZero,
                     FailureCode::MustBeAboveZero},
          std::tuple{kSettleKey, &GasDilution::settleSeconds, &notBelowZero,
                     FailureCode::MustBeSeconds}}) {
        const Result<double> value = fields.decimal(key, allowed, Failure(must));
        if (!value) {
            return value.failure();
        }
        dilution.*field = *value;
    }
    for (const auto& [key, field] :
         {std::pair{kSpanKey, &GasDilution::span}, std::pair{kDiluentKey, &GasDilution::diluent}}) {
        const Result<const Json*> value = fields.required(key);
        if (!value) {
            return value.failure();
        }
        // That the value is an object is tested in `controllerOf`, so only its presence is asked
        // for here.
        Result<MassFlowController> controller = controllerOf(**value, place.key(key), lines);
        if (!controller) {
            return controller.failure();
        }
        dilution.*field = std::move(*controller);
    }
    dilution.unknown = std::move(fields.unknown);
    return dilution;
}

Result<BenchGas> gasOf(const Json& object, const Place& place, const Lines& lines) {
    if (!object.is_object()) {
        return refusal(lines, place, Failure(FailureCode::MustBeObject));
    }
    Fields fields(object, place, lines, kGasKeys);
    BenchGas gas;
    // The parts of the gas may be missing one by one: `has` is asked first, so that absence leaves
    // a part unset instead of giving a refusal for a missing key.
    if (fields.has(kValvesKey)) {
        Result<GasValves> valves = valvesOf(object.at(kValvesKey), place.key(kValvesKey), lines);
        if (!valves) {
            return valves.failure();
        }
        gas.valves = std::move(*valves);
    }
    if (fields.has(kCylindersKey)) {
        const Result<const Json*> cylinders =
            fields.object(kCylindersKey, FailureCode::CylindersMustBeObject);
        if (!cylinders) {
            return cylinders.failure();
        }
        for (const auto& [name, cylinder] : (*cylinders)->items()) {
            Result<BenchCylinder> made =
                cylinderOf(name, cylinder, place.key(kCylindersKey).key(name), lines);
            if (!made) {
                return made.failure();
            }
            gas.cylinders.push_back(std::move(*made));
        }
    }
    if (fields.has(kFlushKey)) {
        const Result<double> flush =
            fields.decimal(kFlushKey, notBelowZero, Failure(FailureCode::MustBeSeconds));
        if (!flush) {
            return flush.failure();
        }
        gas.flushSeconds = *flush;
    }
    if (fields.has(kDilutionKey)) {
        Result<GasDilution> dilution =
            dilutionOf(object.at(kDilutionKey), place.key(kDilutionKey), lines);
        if (!dilution) {
            return dilution.failure();
        }
        gas.dilution = std::move(*dilution);
    }
    gas.unknown = std::move(fields.unknown);
    return gas;
}

// The items of an array of the file, each made by `make`.
template <typename Item>
Result<std::vector<Item>> itemsOf(const Fields& fields, std::string_view key, const Lines& lines,
                                  Result<Item> (*make)(const Json&, const Place&, const Lines&)) {
    // The list itself must be present, though it may be empty. Places are made from the top of the
    // file, so this serves only lists that stand there. The first item that cannot be made ends
    // the work with its refusal.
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

// A value below the top, indented under its key.
std::string nested(const Json& value, std::string_view indent) {
    // Shifts each line after the first by `indent`. The object {"a": 1} with an indent of two
    // becomes "{", then "a" four spaces in, then "}" two spaces in. Line breaks within texts are
    // escaped by `dump`, so only those of the layout are shifted.
    std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    std::string shifted;
    for (const char c : text) {
        shifted += c;
        if (c == '\n') {
            shifted += indent;
        }
    }
    return shifted;
}

std::string member(std::string_view key, const std::string& value) {
    // The key goes through the library as well, since channel and cylinder names come from the
    // user and may hold quotes. The value must be JSON text already; it is put in as it stands.
    return compact(Json(std::string(key))) + ": " + value;
}

// {"key": value, …} on one line: the known keys, then those kept.
std::string oneLine(const std::vector<std::string>& members, const UnknownKeys& unknown) {
    std::string text = "{";
    for (const std::string& each : members) {
        // A text longer than its opening brace has a member already, so a comma goes first. With
        // no members and nothing kept the result is "{}".
        text += (text.size() > 1 ? ", " : "") + each;
    }
    for (const auto& [key, value] : unknown) {
        // Parsing throws if a kept value is not JSON, which is why a bench has to pass `check`
        // before it is written.
        text += (text.size() > 1 ? ", " : "") + member(key, compact(Json::parse(value)));
    }
    return text + "}";
}

// The members of an object, one a line under its key.
std::string block(const std::vector<std::string>& members, const std::string& indent) {
    // `indent` is that of the line the object's key stands on: members go two spaces deeper, and
    // the closing brace comes back to it.
    if (members.empty()) {
        return "{}";
    }
    std::string text = "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        text += indent + "  " + members[i] + (i + 1 < members.size() ? ",\n" : "\n");
    }
    return text + indent + "}";
}

// The gas: the valves on one line, a line for each cylinder, the rest as
// they came.
std::string gasText(const BenchGas& gas) {
    std::vector<std::string> members;
    if (gas.valves) {
        std::vector<std::string> channels;
        for (const GasChannel& channel : gas.valves->channels) {
            channels.push_back(member(channel.name, std::to_string(channel.coil)));
        }
        members.push_back(
            member(kValvesKey, oneLine({member(kPortKey, compact(Json(gas.valves->port))),
                                        member(kStationKey, std::to_string(gas.valves->station)),
                                        member(kChannelsKey, oneLine(channels, {}))},
                                       gas.valves->unknown)));
    }
    // An empty list is left out, so "cylinders": {} in a file is gone after a save; read again,
    // both give a bench without cylinders.
    if (!gas.cylinders.empty()) {
        std::vector<std::string> cylinders;
        for (const BenchCylinder& cylinder : gas.cylinders) {
            cylinders.push_back(
                member(cylinder.name,
                       oneLine({member(kConcentrationKey, fileNumberText(cylinder.concentration)),
                                member(kIdKey, compact(Json(cylinder.id))),
                                member(kExpiryKey, compact(Json(cylinder.expiry)))},
                               cylinder.unknown)));
        }
        // The key "cylinders" stands four spaces in, so the cylinders come to stand six in.
        members.push_back(member(kCylindersKey, block(cylinders, "    ")));
    }
    if (gas.flushSeconds) {
        members.push_back(member(kFlushKey, fileNumberText(*gas.flushSeconds)));
    }
    if (const std::optional<GasDilution>& dilution = gas.dilution) {
        const auto controller = [](const MassFlowController& each) {
            return oneLine({member(kStationKey, std::to_string(each.station)),
                            member(kSetpointKey, std::to_string(each.setpointRegister)),
                            member(kFlowKey, std::to_string(each.flowRegister)),
                            member(kScaleKey, fileNumberText(each.scale))},
                           each.unknown);
        };
        std::vector<std::string> dilutionMembers = {
            member(kPortKey, compact(Json(dilution->port))),
            member(kTotalFlowKey, fileNumberText(dilution->totalFlow)),
            member(kToleranceKey, fileNumberText(dilution->tolerancePercent)),
            member(kSettleKey, fileNumberText(dilution->settleSeconds)),
            member(kSpanKey, controller(dilution->span)),
            member(kDiluentKey, controller(dilution->diluent))};
        // `block` knows nothing of unknown keys, so the dilution's are added as members of their
        // own, one line each, after the known ones.
        for (const auto& [key, value] : dilution->unknown) {
            dilutionMembers.push_back(member(key, compact(Json::parse(value))));
        }
        members.push_back(member(kDilutionKey, block(dilutionMembers, "    ")));
    }
    for (const auto& [key, value] : gas.unknown) {
        members.push_back(member(key, nested(Json::parse(value), "    ")));
    }
    return block(members, "  ");
}

// Gives the key and its array, with the items four spaces in and commas between them. The value
// passed to `member` is only the opening bracket; the items and the closing bracket are added
// behind it.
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
    // With an empty line map the refusals name the key but no line.
    return check(bench, {});
}

// The version written is the one this code knows, and the bench's own unknown keys come last. The
// kept values must be JSON, or the parsing in here throws; `saveBench` makes sure of that first,
// and another caller can do so with `checkBench`.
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
        // A serial or model that is not set leaves no key behind, and reading the text again gives
        // it back as not set.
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
    text += "  " + member(kGasKey, gasText(bench.gas));
    for (const auto& [key, value] : bench.unknown) {
        // The comma comes before each kept key, since the gas above ends without one; that way the
        // last member has none after it.
        text += ",\n  " + member(key, nested(Json::parse(value), "  "));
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
    // Taken once the text has parsed, so that the functions below can name the line of what they
    // refuse.
    const Lines lines = linesOf(content);
    if (!file.is_object()) {
        return refusal(lines, kTop, Failure(FailureCode::NotBenchFile));
    }
    const Fields fields(file, kTop, lines, kBenchKeys);
    const Result<const Json*> version = fields.required(kVersionKey);
    if (!version) {
        return version.failure();
    }
    // Tested before the other keys, so a file of another version is refused for its version and
    // not for a key it lacks. A version written as 1.0 is no whole number to the library and is
    // refused as well.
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
    // The gas may be missing, unlike the lines and modules; the bench then keeps the gas it was
    // made with.
    if (const auto gas = file.find(kGasKey); gas != file.end()) {
        Result<BenchGas> typed = gasOf(*gas, kTop.key(kGasKey), lines);
        if (!typed) {
            return typed.failure();
        }
        bench.gas = std::move(*typed);
    }
    bench.unknown = fields.unknown;

    // The parts have been tested one by one; only now can ports, stations and names be compared
    // across them. Passing the line map lets these refusals name lines too.
    if (const Result<void> checked = check(bench, lines); !checked) {
        return checked.failure();
    }
    return bench;
}

Result<void> saveBench(const std::filesystem::path& path, const Bench& bench) {
    // Comes before the disk is touched, so a bench that is refused leaves the file at `path` as it
    // was.
    if (const Result<void> checked = checkBench(bench); !checked) {
        return Failure(FailureCode::NotSaved, {}, {checked.failure()});
    }
    namespace fs = std::filesystem;
    // For "bench.json" this is ".bench.json.new" in the same folder. Being in the same folder, it
    // can be renamed over the old file without crossing file systems, and until then the old file
    // stays whole.
    const fs::path fresh = path.parent_path() / ("." + path.filename().string() + ".new");
    std::ofstream file(fresh, std::ios::binary | std::ios::trunc);
    file << benchText(bench);
    // Closing writes out what is still buffered and marks the stream if that fails, so the test
    // below also catches a disk that fills up at the last moment. A file that could not be opened
    // fails the same test.
    file.close();
    std::error_code error;
    if (file) {
        fs::rename(fresh, path, error);
    }
    if (!file || error) {
        // The outcome is decided by now, so it does not matter that removing the file overwrites
        // `error`.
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
        // Adds the outermost layer, so a failure reads from the path through the line and the key
        // down to what is wrong.
        return Failure(FailureCode::InFile, {path.string()}, {bench.failure()});
    }
    return bench;
}
