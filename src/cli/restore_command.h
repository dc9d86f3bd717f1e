#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cli/console.h"
#include "cli/invocation.h"
#include "client/module_client.h"
#include "history/history_store.h"
#include "serial/comm_port.h"

// What came of putting one run's values found back on its module.
struct RunRestore {
    std::optional<ParameterWrite> write;  // when the write set was tried
    std::string failure;                  // why the values are not back; empty when they are

    bool restored() const { return failure.empty(); }
};

// Writes the values `run` found back on its module over `client`, at the
// run's rate and station, each read back (the client's write set). A run
// still open in another program and a run that kept no values found are
// not touched.
RunRestore restoreRun(const Run& run, ModuleClient& client);

// The line restore works over: an open port for a run's port name, or why
// it cannot be opened.
using PortOpener = std::function<Result<CommPort*>(const std::string& name)>;

// restore RUN: the run read from `history`, its port opened through `open`,
// its values found written back; restore --batch ID: every run of the batch
// so, one after another. Exit status 0 when every run is restored, 1 when
// not (a batch of no run among them).
int runRestore(const Invocation& invocation, HistoryStore& history, const PortOpener& open,
               LineClock& clock, const Console& console);
