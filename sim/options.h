#pragma once

#include <string>
#include <vector>

#include "sim/module.h"

namespace sim {

struct Options {
    int port = 1;  // linked as COMn
    Settings settings;
    std::string trace;    // file that gets a line for every reply sent; empty: none
    std::string control;  // Unix socket for commands to the sensor; empty: none
    bool help = false;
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
