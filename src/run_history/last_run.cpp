#include "run_history/last_run.h"

#include <algorithm>

Result<std::optional<RunSummary>> lastRunOf(HistoryStore& store, const std::string& serial,
                                            int lookedThrough) {
    if (serial.empty()) {
        return std::optional<RunSummary>{};
    }
    RunFilter filter;
    filter.serial = serial;
    filter.limit = lookedThrough;
    auto listed = store.listRuns(filter);
    if (!listed) {
        return Failure{listed.error()};
    }
    const auto found = std::find_if(listed->begin(), listed->end(),
                                    [&](const RunSummary& run) { return run.serial == serial; });
    return found == listed->end() ? std::nullopt : std::optional(*found);
}
