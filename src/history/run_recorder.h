#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "history/history_store.h"
#include "history/run.h"

// Keeps a run as it happens: in memory, whole, and in the store step by
// step. When the store fails the run goes on and its report can still be
// made from what is held here; the store's failure is kept to be shown, and
// nothing more of this run is written to it, so a half-written run is never
// taken for a whole one.
class RunRecorder {
public:
    explicit RunRecorder(HistoryStore& store) : store_(store) {}

    void begin(Run run);
    void step(RunStep step);
    void end(Verdict verdict, std::optional<Failure> reason, std::string endedUtc);

    const Run& run() const { return run_; }
    // Why the store stopped taking this run; nothing while it takes it.
    const std::optional<Failure>& storeFailure() const { return failure_; }

private:
    void keep(const Result<void>& result);

    HistoryStore& store_;
    Run run_;
    std::optional<Failure> failure_;
};
