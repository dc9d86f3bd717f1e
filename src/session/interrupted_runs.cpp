#include "session/interrupted_runs.h"

#include <algorithm>
#include <limits>

namespace {

RunFilter everyRun() {
    RunFilter filter;
    filter.limit = std::numeric_limits<int>::max();
    return filter;
}

// No run of the same module came after `run`.
Result<bool> newestOfItsModule(HistoryStore& store, const Run& run) {
    RunFilter filter = everyRun();
    filter.serial = run.serial;
    filter.wholeSerial = true;
    const Result<std::vector<RunSummary>> same = store.listRuns(filter);
    if (!same) {
        return same.failure();
    }
    for (const RunSummary& later : *same) {
        if (later.number <= run.number) {
            continue;
        }
        if (!run.serial.empty()) {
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
        const Result<bool> newest = newestOfItsModule(store, *run);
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
