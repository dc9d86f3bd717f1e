#pragma once

#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/invocation.h"
#include "client/line_clock.h"
#include "client/module_client.h"
#include "serial/comm_port.h"

// scan --all: every module on the client's port.
int runScanAll(const Invocation& invocation, ModuleClient& client, const Console& console);

// A line for bench scan: its name as --port gave it, its port, open, and the
// clock to wait on it with.
struct LineToSweep {
    std::string name;
    CommPort& port;
    LineClock& clock;
};

// bench scan: every module on each line, one line after the other, then the
// bench file they make. The file is written only when every line was swept
// to its end and something answered.
int runBenchScan(const Invocation& invocation, const std::vector<LineToSweep>& lines,
                 const Console& console);
