#include "session/interrupted_runs.h"

#include <algorithm>
#include <limits>

namespace {

RunFilter everyRun() {
    RunFilter filter;
    filter.limit = std::numeric_limits<int>::max();
    return filter;
}

// No run came after `run` on its module (its serial number) or at its place
// (a module put there since is another one, whatever its number). Only the
// runs after it are read, and only until one is found.
Result<bool> lastOfItsModule(HistoryStore& store, const Run& run) {
    const Result<std::vector<RunSummary>> every = store.listRuns(everyRun());
    if (!every) {
        return every.failure();
    }
    for (const RunSummary& later : *every) {
        if (later.number <= run.number) {
            break;  // newest first: none after it is left
        }
        if (!run.serial.empty() && later.serial == run.serial) {
            return false;
        }
        const Result<Run> other = store.loadRun(later.number);
        if (!other) {
            return other.failure();
        }
        if (other->port == run.port && other->station == run.station) {
            return false;
        }
    }
    return true;
}

}  // namespace

Result<std::vector<Run>> runsLeftInterrupted(HistoryStore& store,
                                             const std::function<bool(const Run&)>& onBench) {
    RunFilter filter = everyRun();
    filter.verdict = Verdict::Interrupted;
    const Result<std::vector<RunSummary>> interrupted = store.listRuns(filter);
    if (!interrupted) {
        return interrupted.failure();
    }
    std::vector<Run> left;
    for (const RunSummary& summary : *interrupted) {
        Result<Run> run = store.loadRun(summary.number);
        if (!run) {
            return run.failure();
        }
        if (!onBench(*run)) {
            continue;
        }
        const Result<bool> newest = lastOfItsModule(store, *run);
        if (!newest) {
            return newest.failure();
        }
        if (*newest) {
            left.push_back(std::move(run.value()));
        }
    }
    std::ranges::sort(left, {}, &Run::number);
    return left;
}
