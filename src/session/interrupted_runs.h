#pragma once

#include <functional>
#include <vector>

#include "base/result.h"
#include "history/history_store.h"

// The runs whose values found a module may still want back: each run the
// history closed as interrupted (its program ended mid-run) that `onBench`
// takes, with no run after it of its module (its serial number) nor at its
// port and station, so that nothing calibrated since, nor a module put in
// its place, is written over. Oldest first.
Result<std::vector<Run>> runsLeftInterrupted(HistoryStore& store,
                                             const std::function<bool(const Run&)>& onBench);
