#pragma once

#include <optional>

#include "base/failure.h"
#include "client/module_client.h"
#include "history/run.h"

// What came of putting one run's values found back on its module.
struct RunRestore {
    std::optional<ParameterWrite> write;  // when the write set was tried
    std::optional<Failure> failure;       // why the values are not back; none when they are

    bool restored() const { return !failure; }
};

// Writes the values `run` found back on its module over `client`, at the
// run's rate and station, each read back (the client's write set): the way
// out after a power cut or a killed program. A run still open in another
// program and a run that kept no values found are not touched.
RunRestore restoreRun(const Run& run, ModuleClient& client);
