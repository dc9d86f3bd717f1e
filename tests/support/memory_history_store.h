#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "history/history_store.h"

// A history that keeps one run in memory, as it is given, under the number
// `number`; it refuses the call numbered `failAt` (0 the beginning, then each
// step, then the end) and, like a disk that has filled up, every call after
// it. It neither lists, loads nor sends runs.
class MemoryHistoryStore : public HistoryStore {
public:
    explicit MemoryHistoryStore(std::int64_t runNumber = 3) : number(runNumber) {}

    std::int64_t number;
    int failAt = -1;
    int calls = 0;
    Run stored;
    bool ended = false;

    Result<std::int64_t> beginRun(const Run& run) override {
        if (fails()) {
            return Failure(FailureCode::DiskFull);
        }
        stored = run;
        stored.number = number;
        return number;
    }
    Result<void> commitStep(std::int64_t run, const RunStep& step) override {
        if (fails() || run != number) {
            return Failure(FailureCode::DiskFull);
        }
        stored.steps.push_back(step);
        return {};
    }
    Result<void> endRun(std::int64_t run, Verdict verdict, const std::optional<Failure>& reason,
                        const std::string& endedUtc) override {
        if (fails() || run != number) {
            return Failure(FailureCode::DiskFull);
        }
        stored.verdict = verdict;
        stored.reason = reason;
        stored.endedUtc = endedUtc;
        ended = true;
        return {};
    }
    Result<std::vector<RunSummary>> listRuns(const RunFilter&) override {
        return Failure(FailureCode::HistoryError, {"memory"});
    }
    Result<Run> loadRun(std::int64_t) override {
        return Failure(FailureCode::HistoryError, {"memory"});
    }
    Result<std::vector<BatchSummary>> listBatches() override {
        return Failure(FailureCode::HistoryError, {"memory"});
    }
    Result<int> closeInterruptedRuns() override {
        return Failure(FailureCode::HistoryError, {"memory"});
    }
    Result<std::vector<std::int64_t>> unsentRuns() override {
        return Failure(FailureCode::HistoryError, {"memory"});
    }
    Result<void> markSent(std::int64_t) override {
        return Failure(FailureCode::HistoryError, {"memory"});
    }
    Result<bool> receiveRun(const Run&) override {
        return Failure(FailureCode::HistoryError, {"memory"});
    }

private:
    bool fails() { return failAt >= 0 && calls++ >= failAt; }
};
