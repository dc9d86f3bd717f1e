#pragma once

#include <string>
#include <utility>

#include "history/history_store.h"

// A history that could not be opened: every call fails with why, so that a
// run recorded into it goes on, whole in memory (RunRecorder), and says why
// it was not kept.
class UnavailableHistory : public HistoryStore {
public:
    explicit UnavailableHistory(Failure why) : why_(std::move(why)) {}

    Result<std::int64_t> beginRun(const Run&) override { return refused(); }
    Result<void> commitStep(std::int64_t, const RunStep&) override { return refused(); }
    Result<void> endRun(std::int64_t, Verdict, const std::optional<Failure>&,
                        const std::string&) override {
        return refused();
    }
    Result<std::vector<RunSummary>> listRuns(const RunFilter&) override { return refused(); }
    Result<Run> loadRun(std::int64_t) override { return refused(); }
    Result<std::vector<BatchSummary>> listBatches() override { return refused(); }
    Result<int> closeInterruptedRuns() override { return refused(); }
    Result<std::vector<std::int64_t>> unsentRuns() override { return refused(); }
    Result<void> markSent(std::int64_t) override { return refused(); }
    Result<bool> receiveRun(const Run&) override { return refused(); }

private:
    Failure refused() const { return why_; }

    Failure why_;
};
