#pragma once

#include <istream>

#include "cli/console.h"
#include "cli/invocation.h"
#include "client/line_clock.h"
#include "history/history_store.h"
#include "procedures/calibration_plan.h"
#include "serial/comm_port.h"

// Runs `calibrate` with `plan` over an open port, keeping the run in
// `history` as it goes (or only in memory, when the history could not be
// opened), and returns the exit status: passed 0; failed or cancelled 1 (the
// values found written back, as the messages say); the input refused 2.
int runCalibrate(const Invocation& invocation, const CalibrationPlan& plan, CommPort& port,
                 LineClock& clock, const Console& console, std::istream& answers,
                 const Result<HistoryStore*>& history);
