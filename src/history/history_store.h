#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "history/run.h"

// A line of the list of runs.
struct RunSummary {
    std::int64_t number = 0;
    std::string key;
    std::string startedUtc;
    std::string serial;
    std::string model;
    std::string operatorName;
    std::string gas;
    Verdict verdict = Verdict::Running;
    bool sent = false;
    std::string batch;  // empty for a run alone

    bool operator==(const RunSummary&) const = default;
};

// A line of the list of batches: one bench's run, its modules' runs kept
// under one id.
struct BatchSummary {
    std::string batch;
    std::string startedUtc;  // when its first module's run started
    int modules = 0;         // how many runs are kept under it

    bool operator==(const BatchSummary&) const = default;
};

// Which runs to list. Texts match from their start, as one types them; an
// empty text or no verdict matches every run. Dates are UTC ISO 8601, `since`
// inclusive, `until` exclusive.
struct RunFilter {
    std::string serial;
    bool wholeSerial = false;  // the serial number matches whole: SN-1 is not SN-10
    std::string operatorName;
    std::string gas;
    std::string batch;  // the runs of one bench's run, matched whole
    std::optional<Verdict> verdict;
    std::string sinceUtc;
    std::string untilUtc;
    int offset = 0;
    int limit = 100;
};

// Where runs are kept. Every call either does what it says or returns why
// not; a failed call leaves what was stored before it as it was.
class HistoryStore {
public:
    virtual ~HistoryStore() = default;

    // Stores the run's header (its steps are committed one by one) as open,
    // and returns its number.
    virtual Result<std::int64_t> beginRun(const Run& run) = 0;
    // Commits one finished step of an open run.
    virtual Result<void> commitStep(std::int64_t run, const RunStep& step) = 0;
    // Closes the run with its verdict.
    virtual Result<void> endRun(std::int64_t run, Verdict verdict,
                                const std::optional<Failure>& reason,
                                const std::string& endedUtc) = 0;

    // Newest first.
    virtual Result<std::vector<RunSummary>> listRuns(const RunFilter& filter) = 0;
    // The run with all its steps.
    virtual Result<Run> loadRun(std::int64_t run) = 0;
    // Every batch the history holds, newest first.
    virtual Result<std::vector<BatchSummary>> listBatches() = 0;

    // Closes as interrupted every open run whose program has ended without
    // closing it (a run another program is still writing stays open), ended
    // when its last step ended, and returns how many it closed. Called at
    // start.
    virtual Result<int> closeInterruptedRuns() = 0;

    // Closed runs not yet sent to the shared history, oldest first.
    virtual Result<std::vector<std::int64_t>> unsentRuns() = 0;
    virtual Result<void> markSent(std::int64_t run) = 0;
    // Stores a whole run received from another store, unless a run with its
    // key is there already; true when it was stored now.
    virtual Result<bool> receiveRun(const Run& run) = 0;
};
