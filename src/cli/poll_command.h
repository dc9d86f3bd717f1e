#pragma once

#include "cli/console.h"
#include "cli/invocation.h"
#include "client/line_clock.h"
#include "client/module_client.h"
#include "serial/comm_port.h"

// Reads the module every --interval ms (at once again when a read took
// longer) until --count reads, --duration seconds, a stop signal (Ctrl+C,
// SIGTERM, SIGHUP) or the port's loss. Each reading is printed as it comes, and with --csv appended
// to the file in the record's format. Done when every read was answered.
int runPoll(const Invocation& invocation, ModuleClient& client, const CommPort& port,
            LineClock& clock, const Console& console);
