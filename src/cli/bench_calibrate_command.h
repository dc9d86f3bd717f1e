#pragma once

#include <istream>

#include "bench/bench_file.h"
#include "cli/console.h"
#include "cli/invocation.h"
#include "client/line_clock.h"
#include "procedures/calibration_plan.h"
#include "session/batch_run.h"

// Runs `calibrate --bench` with `plan` on every module of `bench` at once,
// each line on a thread of its own, every module's run kept under one batch
// id in the history `openHistory` opens on each module's thread. `clock` is
// the program's own, which a stop signal wakes: the whole run is cancelled
// then, every module written to getting its values found back. A bench
// with valves switches its own gas (SwitchedGas), nobody asked, and closes
// every channel at the end. Returns the exit status: 0 every module passed;
// 1 one or more failed (and were restored, as the messages say), or the
// valves could not be closed; 2 the bench cannot make a gas the plan needs
// (nothing was sent); 3 a line could not be opened (nothing was sent).
int runBenchCalibrate(const Invocation& invocation, const CalibrationPlan& plan, const Bench& bench,
                      LineClock& clock, const Console& console, std::istream& answers,
                      const BatchRun::OpenHistory& openHistory);
