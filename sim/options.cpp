/*
 * Turns the command-line words into checked Options, or into one complaint, and builds the help
 * text. parseOptions walks the words and looks each option up in the table from setters(), whose
 * entries check a value and store it in a Draft. Line options go to the latest --port, or to a
 * shared draft before the first one. Once the words are used up, resolveLines merges the shared
 * values into each line, and sensorComplaint then checks the options that depend on each other.
 * That order matters, since sensorComplaint looks for a relay board in the lines resolveLines has
 * stored. Throughout, an empty string means no complaint.
 */
#include "sim/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "sim/gas_schedule.h"
#include "sim/relay_board.h"

namespace sim {

namespace {

// Takes the text only if the number fills it to the end: "12" passes, while "12x", " 12", "+12"
// and the empty string give nothing. A number too big for T also gives nothing rather than
// wrapping, and a minus sign is accepted only when T is signed.
template <typename T>
std::optional<T> wholeNumber(const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// Both bounds are included. from_chars also reads "inf" and "nan", and a NaN compares false with
// either bound, so without the isfinite test it would pass as being in range. Exponents such as
// "1e3" are accepted.
std::optional<double> numberIn(const std::string& text, double low, double high) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value) ||
        value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// Gives "2400, 4800, 9600" and so on in the order of kBaudRates. The complaint about --baud and
// the help text both use it, so a speed added to the array shows up in both.
std::string baudList() {
    std::string list;
    for (int baud : kBaudRates) {
        list += (list.empty() ? "" : ", ") + std::to_string(baud);
    }
    return list;
}

// A line's options as they are given: what a line leaves out it takes from
// those given before the first --port.
struct LineDraft {
    // Set only by --port, so it stays empty in the shared draft and in the one line made when no
    // --port is given.
    std::optional<int> port;
    std::optional<int> baud;
    std::optional<std::vector<std::uint8_t>> stations;
    // Unset differs from set here: a list given for a line replaces the shared list as a whole and
    // is not added to it. The late list works the same way.
    std::optional<std::vector<std::uint8_t>> silent;
    std::optional<std::vector<LineOptions::Late>> late;
    // The relay board's station. Unlike the other fields, a shared value is allowed only when the
    // bench has a single line.
    std::optional<std::uint8_t> valves;
};

// What the setters fill while the words are read. Options that hold for the whole bench go
// straight into `options`; those of a line wait in `shared` or `lines` until resolveLines merges
// them.
struct Draft {
    Options options;
    LineDraft shared;  // before the first --port: for every line
    std::vector<LineDraft> lines;

    // The reference is for use at once: the next --port grows `lines`, which may move its elements
    // and leave an older reference dangling.
    LineDraft& current() { return lines.empty() ? shared : lines.back(); }
};

// Each option that takes a value: how to store it, or the complaint about it.
using Setter = std::function<std::string(Draft&, const std::string&)>;

// Makes a setter for a whole number from low to high, both included. The range is checked before
// `store` runs, so the stores can narrow the value to int or to a byte without losing any of it.
Setter integerIn(long long low, long long high, const std::function<void(Draft&, long long)>& store,
                 const std::string& what) {
    // Captures by value because the setter lives on in the static table of setters(), long after
    // these parameters are gone.
    return [=](Draft& draft, const std::string& text) -> std::string {
        const auto value = wholeNumber<long long>(text);
        if (!value || *value < low || *value > high) {
            return what + " must be a whole number from " + std::to_string(low) + " to " +
                   std::to_string(high) + ", not '" + text + "'";
        }
        store(draft, *value);
        return {};
    };
}

// Makes a setter for one probability of Faults, chosen by a pointer to member, so that the fault
// options share one check. The value goes into the common settings and not into the current line,
// so a fault given after a --port still holds for the whole bench.
Setter chance(double Faults::*field) {
    return [=](Draft& draft, const std::string& text) -> std::string {
        const auto value = numberIn(text, 0, 1);
        if (!value) {
            return "a probability must be a number from 0 to 1, not '" + text + "'";
        }
        draft.options.settings.faults.*field = *value;
        return {};
    };
}

// Stations as "5", "1-8", "3,5,9" or a mix ("1-4,9"), in the order given.
std::optional<std::vector<std::uint8_t>> stationList(const std::string& text) {
    std::vector<std::uint8_t> stations;
    std::string_view rest = text;
    // Takes one item between commas per turn. For "1-4,9" the first turn reads "1-4" and adds 1,
    // 2, 3 and 4; the second finds no comma, reads "9", adds it and returns the five stations.
    while (true) {
        const std::size_t comma = rest.find(',');
        // With no comma left, substr(0, npos) takes all that remains. An empty item, as after the
        // last comma in "3,5,", fails as a number, so the whole list is refused.
        const std::string_view item = rest.substr(0, comma);
        const std::size_t dash = item.find('-');
        const auto first = wholeNumber<int>(std::string(item.substr(0, dash)));
        // An item without a dash is a range of one station, with both ends the same.
        const auto last = dash == std::string_view::npos
                              ? first
                              : wholeNumber<int>(std::string(item.substr(dash + 1)));
        // Checking the low end against the first station and the high end against the last is
        // enough, since a range that runs backwards, such as "8-1", is refused too. This also
        // makes the cast to a byte below lossless.
        if (!first || !last || *first < kFirstStation || *last > kAnyStation || *first > *last) {
            return std::nullopt;
        }
        // Repeated stations are kept: "3,3" yields two entries, which stand for two modules at one
        // station.
        for (int station = *first; station <= *last; ++station) {
            stations.push_back(static_cast<std::uint8_t>(station));
        }
        if (comma == std::string_view::npos) {
            return stations;
        }
        rest = rest.substr(comma + 1);
    }
}

// Shared by --address and --no-reply-from, which take the same form of list. The limits come from
// the constants that stationList checks, so the message follows them when they change.
std::string stationComplaint(const std::string& text) {
    return "the address must be a whole number from " + std::to_string(kFirstStation) + " to " +
           std::to_string(kAnyStation) + ", a range such as 1-8 or a list such as 3,5,9, not '" +
           text + "'";
}

// The sensor an option tunes, made when the first such option comes.
SensorModel& sensorOf(Options& options) {
    // That a sensor exists has a meaning of its own: with one, a module reports what the sensor
    // puts out instead of the drifting reading. So this is called only after a value has passed
    // its check, and sensorComplaint later decides whether the sensor has any gas to follow.
    if (!options.settings.sensor) {
        options.settings.sensor.emplace();
    }
    return *options.settings.sensor;
}

// Makes a setter for one number of the sensor model. The bounds are int so that the message prints
// them as "86400" and not as "86400.000000"; the value itself may have a fraction.
Setter sensorNumber(int low, int high, double SensorModel::*field, const std::string& what) {
    return [=](Draft& draft, const std::string& text) -> std::string {
        const auto value = numberIn(text, low, high);
        if (!value) {
            return what + " must be a number from " + std::to_string(low) + " to " +
                   std::to_string(high) + ", not '" + text + "'";
        }
        sensorOf(draft.options).*field = *value;
        return {};
    };
}

// The table of options that take a value, built on the first call and the same from then on. An
// entry keeps nothing between calls, as all that it changes is in the Draft it is handed. Options
// without a value are handled in parseOptions, and the limits given here also stand as plain text
// in helpText, so a change to one needs the other.
const std::map<std::string, Setter>& setters() {
    static const std::map<std::string, Setter> table{
        {"--port", integerIn(
                       1, 255,
                       [](Draft& d, long long v) {
                           // Starts a new line, which from here on is what current() returns, so
                           // the line options that follow belong to it. Whether the port was
                           // already given is checked in resolveLines, once the lines are all
                           // known.
                           LineDraft line;
                           line.port = int(v);
                           d.lines.push_back(std::move(line));
                       },
                       "the port")},
        {"--address",
         [](Draft& draft, const std::string& text) -> std::string {
             auto stations = stationList(text);
             if (!stations) {
                 return stationComplaint(text);
             }
             // Replaces what an earlier --address of the same line gave, whereas --no-reply-from
             // and --late-from add to their lists.
             draft.current().stations = std::move(*stations);
             return {};
         }},
        {"--baud",
         [](Draft& draft, const std::string& text) -> std::string {
             const auto value = wholeNumber<int>(text);
             if (!value || !isBaudRate(*value)) {
                 return "the baud rate must be one of " + baudList() + ", not '" + text + "'";
             }
             draft.current().baud = *value;
             return {};
         }},
        {"--seed",
         [](Draft& draft, const std::string& text) -> std::string {
             // Read as an unsigned 64-bit number and not through integerIn, whose long long ends
             // at 9223372036854775807 and would refuse the upper half of the seeds.
             const auto value = wholeNumber<std::uint64_t>(text);
             if (!value) {
                 return "the seed must be a whole number from 0 to 18446744073709551615, not '" +
                        text + "'";
             }
             draft.options.settings.seed = *value;
             return {};
         }},
        {"--flicker",
         integerIn(
             0, 10000, [](Draft& d, long long v) { d.options.settings.flicker = int(v); },
             "the flicker")},
        {"--trace",
         [](Draft& draft, const std::string& text) -> std::string {
             if (text.empty()) {
                 return "the trace needs a file name";
             }
             draft.options.trace = text;
             return {};
         }},
        {"--no-reply", chance(&Faults::noReply)},
        {"--damage", chance(&Faults::damage)},
        {"--exception", chance(&Faults::exception)},
        {"--short", chance(&Faults::shortReply)},
        {"--late", chance(&Faults::late)},
        {"--late-ms",
         integerIn(
             0, 60000, [](Draft& d, long long v) { d.options.settings.faults.lateMs = int(v); },
             "the delay of a late reply (ms)")},
        {"--noise", chance(&Faults::noise)},
        {"--refuse-writes", chance(&Faults::refuseWrites)},
        {"--ignore-writes", chance(&Faults::ignoreWrites)},
        {"--no-reply-from",
         [](Draft& draft, const std::string& text) -> std::string {
             const auto stations = stationList(text);
             if (!stations) {
                 return stationComplaint(text);
             }
             // Repeated options add up within one line, so "--no-reply-from 3 --no-reply-from 5"
             // silences both. The list is made on the first use, which also marks the line as
             // having its own.
             auto& silent = draft.current().silent;
             if (!silent) {
                 silent.emplace();
             }
             silent->insert(silent->end(), stations->begin(), stations->end());
             return {};
         }},
        {"--late-from",
         [](Draft& draft, const std::string& text) -> std::string {
             // Splits at the first colon: "3-4:500" gives stations 3 and 4 a delay of 500 ms each.
             // Without a colon both halves count as missing, and a second colon ends up in the
             // delay, where it fails as a number.
             const std::size_t colon = text.find(':');
             const auto stations =
                 colon == std::string::npos ? std::nullopt : stationList(text.substr(0, colon));
             const auto ms = colon == std::string::npos ? std::nullopt
                                                        : wholeNumber<int>(text.substr(colon + 1));
             if (!stations || !ms || *ms < 0 || *ms > 60000) {
                 return "a late module is STATIONS:MS, its stations as for --address and MS from "
                        "0 to 60000, not '" +
                        text + "'";
             }
             auto& late = draft.current().late;
             if (!late) {
                 late.emplace();
             }
             // The delay is stored once per station, so resolveLines can check each entry against
             // the modules of the line.
             for (const std::uint8_t station : *stations) {
                 late->push_back({station, *ms});
             }
             return {};
         }},
        {"--gas",
         [](Draft& draft, const std::string& text) -> std::string {
             auto parsed = parseGasSchedule(text);
             // A bad schedule returns before sensorOf is called, so no sensor is made for it. A
             // later --gas replaces the whole schedule and does not extend it.
             if (!parsed.error.empty()) {
                 return parsed.error;
             }
             sensorOf(draft.options).schedule = std::move(parsed.steps);
             return {};
         }},
        {"--control",
         [](Draft& draft, const std::string& text) -> std::string {
             // An empty path has to be refused because sensorComplaint takes an empty `control` to
             // mean that no control socket was asked for.
             if (text.empty()) {
                 return "the control socket needs a path";
             }
             draft.options.control = text;
             return {};
         }},
        {"--valves",
         integerIn(
             kFirstStation, kLastDeviceStation,
             [](Draft& d, long long v) { d.current().valves = static_cast<std::uint8_t>(v); },
             "the relay board's station")},
        {"--channel",
         [](Draft& draft, const std::string& text) -> std::string {
             // Splits at the first '=': "3=5000" puts a gas of 5000 behind coil 3. The form
             // "--channel=3=5000" works as well, since parseOptions also cuts at the first '=' and
             // leaves "3=5000" as the value.
             const std::size_t equals = text.find('=');
             const auto coil = equals == std::string::npos
                                   ? std::nullopt
                                   : wholeNumber<int>(text.substr(0, equals));
             // The largest double as the upper bound means no real upper limit: a finite number of
             // 0 or more passes.
             const auto gas =
                 equals == std::string::npos
                     ? std::nullopt
                     : numberIn(text.substr(equals + 1), 0, std::numeric_limits<double>::max());
             if (!coil || *coil < 0 || *coil >= kRelayCoils || !gas) {
                 return "a channel is COIL=CONCENTRATION, COIL from 0 to " +
                        std::to_string(kRelayCoils - 1) +
                        " and the concentration a number of 0 or more, not '" + text + "'";
             }
             // The range check above comes first, so the cast cannot turn an out-of-range coil
             // into a valid one.
             const auto key = static_cast<std::uint16_t>(*coil);
             // emplace leaves an existing entry alone and says so, which is how a coil given twice
             // is noticed instead of the later gas quietly winning.
             if (!draft.options.channels.emplace(key, *gas).second) {
                 return "coil " + std::to_string(*coil) + " is given twice";
             }
             return {};
         }},
        {"--mass-flows",
         [](Draft& draft, const std::string& text) -> std::string {
             const auto stations = stationList(text);
             if (!stations || stations->size() != 2 || (*stations)[0] == (*stations)[1] ||
                 (*stations)[1] > kLastDeviceStation) {
                 return "--mass-flows is SPAN,DILUENT: two stations of 1 to " +
                        std::to_string(kLastDeviceStation) + ", not '" + text + "'";
             }
             // Keeps a scale or time constant that came earlier, so --mass-flows, --flow-scale and
             // --flow-tau may be given in any order. Starting from a fresh MassFlows here would
             // lose them.
             auto& flows = draft.options.massFlows;
             flows = flows.value_or(Options::MassFlows{});
             flows->span = (*stations)[0];
             flows->diluent = (*stations)[1];
             return {};
         }},
        {"--flow-scale",
         [](Draft& draft, const std::string& text) -> std::string {
             // The lower limit lies above 0, so a count stands for some positive amount of flow.
             const auto value = numberIn(text, 1e-6, 1e6);
             if (!value) {
                 return "the flow scale must be a number from 0.000001 to 1000000, not '" + text +
                        "'";
             }
             // Makes the mass flows if need be, without their stations. The span station is then
             // still 0, by which sensorComplaint notices that --mass-flows itself was never given.
             auto& flows = draft.options.massFlows;
             flows = flows.value_or(Options::MassFlows{});
             flows->scale = *value;
             return {};
         }},
        {"--flow-tau",
         [](Draft& draft, const std::string& text) -> std::string {
             // A time constant of 0 is allowed and puts the flow at its setpoint at once.
             const auto value = numberIn(text, 0, 86400);
             if (!value) {
                 return "the flow's time constant must be a number from 0 to 86400, not '" + text +
                        "'";
             }
             auto& flows = draft.options.massFlows;
             flows = flows.value_or(Options::MassFlows{});
             flows->tauSeconds = *value;
             return {};
         }},
        {"--flush-tau", sensorNumber(0, 86400, &SensorModel::flushTauSeconds,
                                     "the chamber's flush time constant (s)")},
        {"--tau", sensorNumber(0, 86400, &SensorModel::tauSeconds, "the time constant (s)")},
        {"--sensor-zero",
         sensorNumber(-2000, 2000, &SensorModel::zeroErrorMv, "the zero error (mV)")},
        {"--sensor-gain", sensorNumber(-10, 10, &SensorModel::gainFactor, "the gain factor")},
    };
    return table;
}

// Reads the resolved lines and not the drafts, so before resolveLines has stored them it would
// find no board.
bool hasValves(const Options& options) {
    return std::ranges::any_of(options.lines,
                               [](const LineOptions& line) { return line.valves.has_value(); });
}

// The sensor options only mean something with gas to sense, and the flicker
// belongs to the reading without a sensor. The channels and the flush are
// the relay board's.
std::string sensorComplaint(Options& options) {
    // A reference to the optional itself, as this check also changes the options: further down it
    // makes a sensor where the bench needs one.
    auto& sensor = options.settings.sensor;
    const bool valves = hasValves(options);
    // Runs before a default sensor can be made, so a flush time constant above 0 seen here without
    // a board was asked for on the command line.
    if (!valves && (!options.channels.empty() || (sensor && sensor->flushTauSeconds > 0))) {
        return "--channel and --flush-tau are the relay board's: give --valves";
    }
    if (!valves && options.massFlows) {
        return "--mass-flows, --flow-scale and --flow-tau sit behind the relay board: give "
               "--valves";
    }
    // A span station of 0 means that only the scale or the time constant was given, since a
    // station from --mass-flows is at least 1.
    if (options.massFlows && options.massFlows->span == 0) {
        return "--flow-scale and --flow-tau need --mass-flows";
    }
    // A control socket or a relay board can bring gas at any time, so the modules need a sensor
    // even when no option tuned one. It starts with the defaults of the sensor model.
    if ((!options.control.empty() || valves) && !sensor) {
        sensor.emplace();
    }
    // Without a sensor the drifting reading is used, and --flicker is welcome there.
    if (!sensor) {
        return {};
    }
    // A sensor without a schedule, a socket or a board came from a tuning option alone. No gas
    // would ever reach it, so the option is refused instead of silently changing the kind of
    // reading.
    if (sensor->schedule.empty() && options.control.empty() && !valves) {
        return "--tau, --sensor-zero and --sensor-gain need a gas: give --gas or --control, or a "
               "relay board with --valves";
    }
    // Module::reading passes the flicker on only when there is no sensor, so here it would have no
    // effect. An explicit "--flicker 0" passes.
    if (options.settings.flicker != 0) {
        return "--flicker is for the reading without gas; a sensor in gas has its own noise";
    }
    return {};
}

// Every line as given, what it leaves out taken from before the first --port.
std::string resolveLines(Draft& draft) {
    // Without any --port there is still one line. Its empty draft takes everything from the shared
    // options or the defaults, and its port becomes 1.
    if (draft.lines.empty()) {
        draft.lines.push_back({});
    }
    const LineDraft& shared = draft.shared;
    // One chamber has one relay board: it belongs to the line it is given
    // for, and may come before the first --port only on a bench of one line.
    if (shared.valves && draft.lines.size() > 1) {
        return "--valves: a bench has one relay board; give it after the --port of its line";
    }
    std::vector<LineOptions> lines;
    for (const LineDraft& given : draft.lines) {
        // Starts out with the defaults of LineOptions, which the merge falls back on last: the
        // line's own value, then the shared one, then the default. With "--baud 19200 --port 1
        // --port 2 --baud 9600", COM1 runs at 19200 and COM2 at 9600.
        LineOptions line;
        line.port = given.port.value_or(1);
        line.baud = given.baud.value_or(shared.baud.value_or(line.baud));
        line.stations = given.stations.value_or(shared.stations.value_or(line.stations));
        line.silent = given.silent.value_or(shared.silent.value_or(line.silent));
        line.late = given.late.value_or(shared.late.value_or(line.late));
        line.valves = given.valves ? given.valves : shared.valves;
        const std::string name = "COM" + std::to_string(line.port);
        // `lines` holds just the lines already accepted, so each pair of ports is compared once
        // and the complaint comes at the second use.
        for (const LineOptions& earlier : lines) {
            if (earlier.port == line.port) {
                return "--port: " + name + " is given twice";
            }
        }
        // Holds a reference to `line`, so it may be used only until the line is moved into `lines`
        // at the end of the turn.
        const auto has = [&line](std::uint8_t station) {
            return std::find(line.stations.begin(), line.stations.end(), station) !=
                   line.stations.end();
        };
        // Shared lists are checked on each line that takes them. "--no-reply-from 5 --port 1
        // --address 1-8 --port 2 --address 1-4" is refused, because COM2 has no module at station
        // 5.
        for (const std::uint8_t station : line.silent) {
            if (!has(station)) {
                return "--no-reply-from: " + name + " has no module at station " +
                       std::to_string(station);
            }
        }
        for (const LineOptions::Late& late : line.late) {
            if (!has(late.station)) {
                return "--late-from: " + name + " has no module at station " +
                       std::to_string(late.station);
            }
        }
        // Stations need to be distinct only within a line, so the board is compared with the
        // modules of its own line; the same number may be in use on another.
        if (line.valves) {
            if (has(*line.valves)) {
                return "--valves: station " + std::to_string(*line.valves) + " on " + name +
                       " is a module's";
            }
            // The mass-flow controllers sit on the board's line, so this is the one line where
            // their stations can clash with a module or with the board.
            if (const auto& flows = draft.options.massFlows) {
                for (const std::uint8_t station : {flows->span, flows->diluent}) {
                    if (has(station) || station == *line.valves) {
                        return "--mass-flows: station " + std::to_string(station) + " on " + name +
                               " is " + (has(station) ? "a module's" : "the relay board's");
                    }
                }
            }
            // Catches a second board given after another --port. A shared board cannot get here
            // twice, as it was refused above for more than one line.
            for (const LineOptions& earlier : lines) {
                if (earlier.valves) {
                    return "--valves: a bench has one relay board, and COM" +
                           std::to_string(earlier.port) + " has it";
                }
            }
        }
        lines.push_back(std::move(line));
    }
    // Stored only once every line has passed, so after a complaint the options hold no
    // half-checked list of lines.
    draft.options.lines = std::move(lines);
    return {};
}

}  // namespace

// Counts a station given twice as two modules. Relay boards and mass-flow controllers are not
// included.
std::size_t Options::moduleCount() const {
    std::size_t count = 0;
    for (const LineOptions& line : lines) {
        count += line.stations.size();
    }
    return count;
}

// Stops at the first bad word and returns default options with the error. A complaint from the
// final checks comes with the options as read, so a caller has to look at `error` before using
// them.
ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
    Draft draft;
    ParsedOptions parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Help does not end the parsing: the words after it are still checked, and "--help
        // --bogus" gives an error. The comparison is with the whole word, so "--help=1" is looked
        // up in the table and reported as unknown.
        if (argument == "--help" || argument == "-h") {
            draft.options.help = true;
            continue;
        }
        if (argument == "--no-station-250") {
            draft.options.settings.answersStation250 = false;
            continue;
        }
        std::string name = argument;
        // Optional so that "--trace=", which gives an empty value, is told apart from "--trace",
        // which takes the next word.
        std::optional<std::string> value;
        // Only the first '=' separates the name from the value; later ones stay in the value.
        if (const auto equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const auto setter = setters().find(name);
        if (setter == setters().end()) {
            parsed.error = "unknown option '" + argument + "'";
            return parsed;
        }
        if (!value) {
            if (i + 1 == arguments.size()) {
                parsed.error = "option " + name + " needs a value";
                return parsed;
            }
            // Takes the next word whatever it looks like, so "--sensor-zero -5" works. It also
            // means that "--port --address" hands "--address" to --port, which refuses it as a
            // number. Advancing i keeps the word from being read again as an option.
            value = arguments[++i];
        }
        parsed.error = setter->second(draft, *value);
        if (!parsed.error.empty()) {
            // Puts the option in front, as in "--flicker: the flicker must be a whole number from
            // 0 to 10000, not 'x'".
            parsed.error = name + ": " + parsed.error;
            return parsed;
        }
    }
    parsed.error = resolveLines(draft);
    // Skipped after a complaint, both to keep the first message and because the lines it relies on
    // were not stored.
    if (parsed.error.empty()) {
        parsed.error = sensorComplaint(draft.options);
    }
    parsed.options = std::move(draft.options);
    return parsed;
}

// The text is a raw string, so it appears as written, line breaks included, and a closing
// parenthesis followed directly by a double quote would end it early. Only the program's name and
// the speeds are filled in; the other ranges and defaults are typed out and have to be kept in
// step with the code by hand.
std::string helpText(const std::string& program) {
    std::string text = R"(Usage: PROGRAM [options]

A simulated gas sensor module that speaks Modbus RTU on a pseudo-terminal,
or a bench of them on several. It links each pseudo-terminal as COMn in the
port folder ($XDG_CONFIG_HOME/gasbench/ports, default
~/.config/gasbench/ports), prints the device's path on the first line of its
output, and answers until it gets SIGINT or SIGTERM; then it removes the link.

The module answers requests to its own address and, unless told otherwise
with --no-station-250, to station 250. It reads registers 0 to 9 with
function 3 (0 gas concentration, 1 output voltage, 2 to 9 the calibration
parameters; registers 10 to 255 read as 0) and writes the parameters (0x0A01
to 0x0A08) and its address (0x0B00) with function 6.

Options:
  --port N        link the line as COMN, N from 1 to 255 (default 1); given
                  more than once, one process serves several lines (below)
  --address A     the module's station address, 1 to 250 (default 1); or
                  several modules on the line, one at each station of a
                  range such as 1-8, a list such as 3,5,9, or both (1-4,9)
  --baud B        the line's speed, 8N1 (default 9600), one of
                  BAUDS.
                  A module answers only when the other side is set to it.
  --seed S        seed of the reading and of the faults (default 1); one seed
                  gives the same run again
  --flicker U     make the concentration jump by up to U raw units either way,
                  anew every millisecond (0 to 10000, default 0: smooth)
  --trace FILE    write a line to FILE for every reply sent: the time its
                  last byte was put on the line (CLOCK_MONOTONIC, microseconds), the
                  station and function of the request it answers (decimal),
                  then its bytes as they went on the line, in hex. With more
                  than one module at the start or a relay board, COMn:A after
                  the time names the module (or board) that sent it: its line
                  and its station when it heard the request
  --control PATH  take commands for the sensors at the Unix socket PATH (below)
  --no-station-250
                  answer requests to the module's own address only, not those
                  to station 250
  --help, -h      show this text and stop

Several modules, several lines:
  Each station of --address is a module of its own on the line. Every
  module at the station of a request answers it, and every module answers
  station 250 (unless --no-station-250): their replies go on the line at
  once and collide, and the master receives their bytes OR-ed together,
  never a frame that passes its CRC. So a station given twice is two
  modules whose replies always collide.
  Every --port starts a line. --address, --baud, --no-reply-from and
  --late-from given after a --port belong to its line; given before the
  first --port, they hold for every line that does not give its own. The
  devices' paths are printed one a line in the order of the --port options.
  For example, 16 modules on two lines, the one at station 5 of COM2 silent:
    --port 1 --address 1-8 --port 2 --address 1-8 --no-reply-from 5
  With more than one module, each draws a seed of its own from --seed, its
  port and its station, and its sensor lies apart from the one given: its
  zero up to 5 mV either way, its sensitivity up to 5 % and its time
  constant up to 25 % either way. All sensors are in one chamber: --gas and
  the control socket set the gas every one of them sees.
  --no-reply-from STATIONS
                  the modules that start at these stations never answer
  --late-from STATIONS:MS
                  the modules that start at these stations answer every
                  request MS milliseconds later than usual, 0 to 60000

The gas switched by a relay board, as a bench that calibrates unattended has:
  --valves STATION
                  a relay board at STATION (1 to 247) on the line: 16 coils
                  (0 to 15), each opening a solenoid valve into the chamber.
                  It answers a read of coils (function 1) and a write of one
                  coil (function 5, FF00 on, 0000 off), each other function
                  with exception 01, a coil past 15 with exception 02, and a
                  value of a write but FF00 or 0000 with exception 03. Its
                  own station only, not 250. Like --address it belongs to
                  the line of the --port before it; a bench has one board,
                  and before the first --port only on a bench of one line
  --channel COIL=CONCENTRATION
                  the gas behind COIL, in the raw units of the range
                  parameters, 0 or more; once for each coil that has one. A
                  coil without a gas opens a valve that lets nothing in
  --flush-tau S   the chamber's flush time constant, 0 to 86400 s (default
                  0: at once)
  --mass-flows SPAN,DILUENT
                  two mass-flow controllers at these stations on the relay
                  board's line, between the valves and the chamber: SPAN
                  carries the open coil's gas, DILUENT zero gas, and the
                  chamber fills with the coil's gas times SPAN's flow over
                  both flows (nothing, while neither flows). Each has its
                  setpoint in holding register 0 (function 6 writes it, 3
                  reads it) and its flow in register 1 (function 3), in
                  counts; its own station only, neither a module's nor
                  the board's
  --flow-scale S  the flow one count stands for (default 1)
  --flow-tau S    the time constant of a flow following its setpoint, 0 to
                  86400 s (default 1)
  The board is interlocked: a write that would open a coil while another
  is open is refused with exception 03 and changes nothing, so two gases
  never flow at once. The gas an open coil lets in is what the chamber
  then fills with, through a first-order lag of --flush-tau, and what every
  sensor of the chamber (every module of every line) then follows through
  its own lag. With every coil closed nothing flows and the chamber keeps
  what it holds. --gas and the control socket's gas still set the gas at
  the sensors at once, whatever the valves do; the next switch flushes from
  there. The trace names the board's replies COMn:A, as a module's.

A sensor in gas, with --gas, --control or --valves (without any, the reading
drifts slowly on its own and the voltage follows it through the parameters;
the sensor has noise of its own, so --flicker is for the reading without gas):
  --gas SCHEDULE  the true gas concentration over time, in the raw units of
                  the range parameters: steps VALUE@SECONDS from the start,
                  times rising, such as 0@0,5000@30,0@150 (no gas before the
                  first step)
  --tau S         the sensor's time constant, 0 to 86400 s (default 8)
  --sensor-zero MV
                  its output at zero gas lies MV millivolts above where the
                  starting parameters put it, -2000 to 2000 (default 20)
  --sensor-gain F its sensitivity is F times the one the starting parameters
                  assume, -10 to 10 (default 0.9; below 0 the output falls as
                  the gas rises)

The control socket takes one command a line and answers each with "ok" or
"error: " and the reason. gas, tau and drift go to every sensor, and a later
step of --gas still comes at its time:
  gas VALUE             the true concentration from now on, 0 or more
  tau SECONDS           the time constant from now on (times each sensor's own
                        share with more than one module)
  drift UNITS_PER_HOUR  the sensor's zero wanders at this rate from now on, as
                        if that much more (or less) gas came every hour
  plug COMn STATION     put a new module on the line linked as COMn, at
                        STATION (1 to 250), as one is put on a line by hand:
                        drawn from --seed as on a bench of several, its sensor
                        in the chamber's gas; the modules already there stay
  silent COMn STATION on|off
                        the modules at STATION on the line linked as COMn
                        answer nothing while on, as --no-reply-from, from now
  ignore-writes COMn STATION on|off
                        they echo a parameter write but keep their values
                        while on, as --ignore-writes 1

The model, which is what a calibration assumes of a real module:
  The sensor's output follows the gas through a first-order lag: after a
  step it has gone 63 % of the way in tau and 90 % in tau x ln 10. Its
  output is Z + S x (lagged gas + drift) plus noise of 0.2 mV (one standard
  deviation, from the seed), where Z and S are the zero and the slope of the
  line the starting parameters assume (the carbon monoxide preset: 581.3 mV
  at 0, 1200 mV at 10000), Z moved by --sensor-zero and S scaled by the
  factor --sensor-gain.
  The module measures that output from 0 to 2 V (register 1, in 0.1 mV) and
  reports as the concentration (register 0) the straight line through
  (voltage-low, range-low) and (voltage-high, range-high) at the voltage it
  measured, times display-calibration / 1000, from 0 to 65534. So a module
  straight from the preset reads wrong, and writing the parameters changes
  what it reports, as on a real module.

Faults, each a probability P from 0 (never, the default) to 1 (always), drawn
for every request that the module hears:
  --no-reply P    the request is lost: nothing is changed or sent
  --exception P   the request is refused with exception 04 instead
  --damage P      one byte of the reply is altered
  --short P       the reply is cut short
  --late P        the reply comes --late-ms later than usual
  --late-ms MS    the delay of a late reply, 0 to 60000 ms (default 1000)
  --noise P       one to four stray bytes go out before the reply
  --refuse-writes P
                  a parameter write (0x0A01 to 0x0A08) is refused with
                  exception 03: nothing changes
  --ignore-writes P
                  a parameter write is echoed as usual, but the module keeps
                  the value it had

While it runs, SIGUSR1 switches "damage every reply" on and off, and SIGUSR2
switches "answer nothing" on and off, for every module.

Options take their value as the next word or after '=' (--baud=19200).
A bad option is reported on standard error with exit status 2.
)";
    // Replaces the first occurrence alone, the one in the usage line; 7 is the length of the
    // placeholder. Each placeholder has to stay in the text, because replace throws
    // std::out_of_range when find comes back with npos.
    text.replace(text.find("PROGRAM"), 7, program);
    text.replace(text.find("BAUDS"), 5, baudList());
    return text;
}

}  // namespace sim
