#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/invocation.h"

// What the command line came to: an invocation to run, or an exit with what
// to print (the help, the version, or what is wrong with it).
struct ParsedCommandLine {
    std::optional<Invocation> invocation;
    int exitStatus = 0;  // without an invocation
    std::string out;
    std::string err;
};

// The words after the program's name. Every name and value is checked here,
// before a port is opened.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);
