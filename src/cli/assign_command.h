#pragma once

#include <istream>
#include <optional>
#include <string>

#include "cli/console.h"
#include "cli/invocation.h"
#include "client/line_clock.h"
#include "serial/comm_port.h"

// assign: reads the bench file --bench names into the invocation before the
// port is opened, or checks that a new one can be written there. Nothing
// when all is well, else why not.
std::optional<std::string> readAssignBench(Invocation& invocation);

// assign: new modules moved one at a time from --from to the free stations
// from --first. Each one's serial number is read as a line from `serials`
// once standard error has asked for it: after the question when `terminal`
// (a person or a barcode scanner answers), else the question is a line of
// its own for a script to wait for. With --bench the module goes into the
// file at once.
int runAssign(const Invocation& invocation, CommPort& port, LineClock& clock,
              const Console& console, std::istream& serials, bool terminal);
