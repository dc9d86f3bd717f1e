#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/module.h"

namespace sim {

// A line of the bench: one pseudo-terminal, linked as COMn, and the modules
// that share it.
struct LineOptions {
    int port = 1;  // linked as COMn
    int baud = 9600;
    // A module at each station, in the order given; a station given twice is
    // two modules at one address.
    std::vector<std::uint8_t> stations{1};
    // The modules that start at these stations never answer.
    std::vector<std::uint8_t> silent;
    // The modules that start at these stations answer every request this
    // many milliseconds later than usual.
    struct Late {
        std::uint8_t station = 1;
        int ms = 0;
    };
    std::vector<Late> late;
    // The station of the relay board of the bench's gas, when it is on this line.
    std::optional<std::uint8_t> valves;
};

struct Options {
    std::vector<LineOptions> lines{LineOptions{}};  // one at least, in the order given
    // What every module starts from; its address and speed come from its line.
    Settings settings;
    // The gas behind each coil of the relay board that has one, raw units.
    std::map<std::uint16_t, double> channels;
    // The two mass-flow controllers between the valves and the chamber, on
    // the relay board's line: the span one carries the open coil's gas, the
    // diluent one zero gas. Setpoint in register 0, flow in register 1.
    struct MassFlows {
        std::uint8_t span = 0;
        std::uint8_t diluent = 0;
        double scale = 1;  // flow units a count stands for
        double tauSeconds = 1;
    };
    std::optional<MassFlows> massFlows;
    std::string trace;    // file that gets a line for every reply sent; empty: none
    std::string control;  // Unix socket for commands to the sensors; empty: none
    bool help = false;

    std::size_t moduleCount() const;
};

// The options of the command line (without the program's name), or the text
// that says what is wrong with them.
struct ParsedOptions {
    Options options;
    std::string error;  // empty when the command line is sound
};
ParsedOptions parseOptions(const std::vector<std::string>& arguments);

std::string helpText(const std::string& program);

}  // namespace sim
