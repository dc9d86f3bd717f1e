#pragma once

#include <cstdint>

#include "history/history_store.h"

// A whole run kept in `store` as a bench keeps one: begun, each step
// committed, ended with its verdict. Its number, or why not.
inline Result<std::int64_t> keepRun(HistoryStore& store, const Run& run) {
    const Result<std::int64_t> number = store.beginRun(run);
    if (!number) {
        return number;
    }
    for (const RunStep& step : run.steps) {
        if (Result<void> committed = store.commitStep(*number, step); !committed) {
            return committed.failure();
        }
    }
    if (Result<void> ended = store.endRun(*number, run.verdict, run.reason, run.endedUtc); !ended) {
        return ended.failure();
    }
    return number;
}
