#pragma once

#include <functional>
#include <vector>

#include "base/result.h"
#include "history/history_store.h"

// The runs whose values found a module may still want back: each run the
// history closed as interrupted (its program ended mid-run) that `onBench`
// takes, and that is the newest run of its module, so that nothing
// calibrated since is written over. A module is its serial number; a run
// without one is its port and station. Oldest first.
Result<std::vector<Run>> runsLeftInterrupted(HistoryStore& store,
                                             const std::function<bool(const Run&)>& onBench);
