#pragma once

#include <chrono>
#include <istream>
#include <optional>
#include <string>

#include "cli/console.h"
#include "cli/invocation.h"
#include "client/line_clock.h"
#include "history/history_store.h"
#include "serial/comm_port.h"

// The operator's calendar day, for a cylinder's expiry.
std::chrono::year_month_day localToday();

// What refuses a calibration before a port is opened: an expired cylinder,
// and a run that would write with nobody to ask (no --yes, no terminal).
std::optional<std::string> refuseCalibration(const Invocation& invocation,
                                             std::chrono::year_month_day today,
                                             bool askingTerminal);

// Runs `calibrate` over an open port, keeping the run in `history` as it
// goes (nothing: the history could not be opened, and the run goes on), and
// returns the exit status: passed 0; failed or cancelled 1 (the values
// found written back, as the messages say); the input refused 2.
int runCalibrate(const Invocation& invocation, CommPort& port, LineClock& clock,
                 const Console& console, std::istream& answers, HistoryStore* history);
