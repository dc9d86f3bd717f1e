#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

// Keys of an object that this program does not know, each with its value as
// JSON text, in the order the file had them. They are written back as they
// came, so that a file from a newer program or edited by hand loses nothing
// when this one saves it.
using UnknownKeys = std::vector<std::pair<std::string, std::string>>;

// One serial line of the bench: a port as --port takes it (COMn or a
// device's path) and the rate its modules speak.
struct BenchLine {
    std::string port;
    int baud = 9600;
    UnknownKeys unknown;

    bool operator==(const BenchLine&) const = default;
};

// One module: the line it is on and its station there; its serial number and
// model once somebody told them.
struct BenchModule {
    std::string port;
    std::uint8_t station = 1;
    std::optional<std::string> serial;
    std::optional<std::string> model;
    UnknownKeys unknown;

    bool operator==(const BenchModule&) const = default;
};

// A valve of the bench's gas: the name of what it lets into the chamber
// ("zero", "span", "p20") and the coil of the relay board that opens it.
struct GasChannel {
    std::string name;
    std::uint16_t coil = 0;

    bool operator==(const GasChannel&) const = default;
};

// The relay board that switches the gas: on one of the bench's lines, at a
// station no module of that line has, its channels in the file's order.
struct GasValves {
    std::string port;
    std::uint8_t station = 1;
    std::vector<GasChannel> channels;
    UnknownKeys unknown;

    bool operator==(const GasValves&) const = default;
};

// A cylinder on the bench, by the name of the gas step it serves: its
// concentration in the modules' unit, its number and its expiry as written
// (YYYY-MM-DD, a day the plan made from it checks).
struct BenchCylinder {
    std::string name;
    double concentration = 0;
    std::string id;
    std::string expiry;
    UnknownKeys unknown;

    bool operator==(const BenchCylinder&) const = default;
};

// A mass-flow controller on Modbus: its station, the holding register its
// setpoint is written to and the one its measured flow is read from, and the
// flow one count of either stands for.
struct MassFlowController {
    std::uint8_t station = 1;
    std::uint16_t setpointRegister = 0;
    std::uint16_t flowRegister = 0;
    double scale = 1;
    UnknownKeys unknown;

    bool operator==(const MassFlowController&) const = default;
};

// Test points made from the span cylinder: its gas through `span`, zero gas
// through `diluent`, `totalFlow` between the two, on one of the lines. A
// flow counts once it reads within `tolerancePercent` of the total flow from
// its setpoint, and has `settleSeconds` to get there.
struct GasDilution {
    std::string port;
    double totalFlow = 0;
    double tolerancePercent = 0;
    double settleSeconds = 0;
    MassFlowController span;
    MassFlowController diluent;
    UnknownKeys unknown;

    bool operator==(const GasDilution&) const = default;
};

// The gas the bench has: valves that switch it (none: the operator is asked
// at each step), its cylinders, the seconds the chamber takes to flush after
// a switch, and the controllers that dilute the span gas, if any.
struct BenchGas {
    std::optional<GasValves> valves;
    std::vector<BenchCylinder> cylinders;
    std::optional<double> flushSeconds;
    std::optional<GasDilution> dilution;
    UnknownKeys unknown;

    bool operator==(const BenchGas&) const = default;
};

// What a bench holds: its lines, the modules on them, and the gas they all
// see.
struct Bench {
    std::vector<BenchLine> lines;
    std::vector<BenchModule> modules;
    BenchGas gas;
    UnknownKeys unknown;

    bool operator==(const Bench&) const = default;
};

// The format written. A file of any other version is refused: its keys may
// mean something else.
inline constexpr int kBenchFileVersion = 1;

// Whether the bench is one a file may hold: every line's port named once and
// its rate one the modules speak (2400, 4800, 9600 or 19200); every module on
// one of the lines, at a station from 1 to 247 that no other module of its
// line has; the valves, if any, on one of the lines at a station of their own
// there, with at least one channel, each on a coil of its own from 0 to 1999
// (one read of coils confirms them all); every cylinder named once, its
// concentration above 0, its number and expiry given; the flush time not
// below 0; the dilution, if any, on one of the lines with a span cylinder to
// dilute, its two controllers at stations of their own there, its total flow
// above 0 and within what a setpoint can ask of either, its tolerance above
// 0 and its settling time not below 0. The first thing wrong, when
// something is.
Result<void> checkBench(const Bench& bench);

// The file's text: JSON, a line of the file for each line and module. Of a
// bench checkBench takes.
std::string benchText(const Bench& bench);

// Reads a file's text. Refuses, with the line of the file and the reason,
// text that is not JSON, a key missing or holding a value of the wrong kind
// or out of range, any version but this one, and a bench checkBench refuses.
Result<Bench> readBench(std::string_view text);

// Written to a new file beside `path` and renamed over it, so that the file
// is whole, the old bench or the new one, whenever it is read. A bench that
// checkBench refuses is not written.
Result<void> saveBench(const std::filesystem::path& path, const Bench& bench);
Result<Bench> loadBench(const std::filesystem::path& path);
