#pragma once

#include <optional>
#include <string>

#include "cli/console.h"
#include "cli/invocation.h"
#include "client/line_clock.h"
#include "serial/comm_port.h"

// The line's patience as --timeout and --retries set it.
Patience patienceOf(const Invocation& invocation);

// Reads the parameter file of load and diff into the invocation, and checks
// that the folder save writes into is there: the bad file is found before a
// port is opened. Nothing when all is well, else why not.
std::optional<std::string> readFiles(Invocation& invocation);

// Runs every command but ports over an open port, and returns the exit status.
int runModuleCommand(const Invocation& invocation, CommPort& port, LineClock& clock,
                     Console& console);
