#pragma once

#include "cli/console.h"
#include "cli/invocation.h"
#include "client/line_clock.h"

// read --bench and poll --bench: every module of the invocation's bench, the
// lines at once, each on a thread of its own. `clock` is what the command
// waits on meanwhile, and what a stop signal wakes.

// Reads every module once. Done when every module answered; a line that
// cannot be opened is named with its reason, its modules are not read, and
// the others are.
int runBenchRead(const Invocation& invocation, LineClock& clock, const Console& console);

// A round of every line every --interval ms until --count rounds, --duration
// seconds or a stop signal; each reading printed as it comes, and with
// --csv appended to the file, a row a reading. Done when every read was
// answered.
int runBenchPoll(const Invocation& invocation, LineClock& clock, const Console& console);
