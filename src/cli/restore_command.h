#pragma once

#include <functional>
#include <string>

#include "cli/console.h"
#include "cli/invocation.h"
#include "client/module_client.h"
#include "history/history_store.h"
#include "serial/comm_port.h"
#include "session/run_restore.h"

// The line restore works over: an open port for a run's port name, or why
// it cannot be opened.
using PortOpener = std::function<Result<CommPort*>(const std::string& name)>;

// restore RUN: the run read from `history`, its port opened through `open`,
// its values found written back; restore --batch ID: every run of the batch
// so, one after another. Exit status 0 when every run is restored, 1 when
// not (a batch of no run among them).
int runRestore(const Invocation& invocation, HistoryStore& history, const PortOpener& open,
               LineClock& clock, const Console& console);
