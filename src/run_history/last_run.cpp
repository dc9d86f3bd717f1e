/*
 * Fetches the run that the store lists first for one whole serial number.
 */
#include "run_history/last_run.h"

Result<std::optional<RunSummary>> lastRunOf(HistoryStore& store, const std::string& serial) {
    // Without a serial the answer is a success holding no run.
    if (serial.empty()) {
        return std::optional<RunSummary>{};
    }
    RunFilter filter;
    filter.serial = serial;
    filter.wholeSerial = true;
    filter.limit = 1;
    auto listed = store.listRuns(filter);
    if (!listed) {
        return listed.failure();
    }
    return listed->empty() ? std::nullopt : std::optional(listed->front());
}
