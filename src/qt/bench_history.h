#pragma once

#include <QString>

#include <memory>

#include "base/result.h"
#include "history/history_store.h"

// The bench's own history, as the program keeps its runs in it. Opened at
// start, where the runs a program left open are closed as interrupted with
// what their finished steps found; one that cannot be opened is tried again
// for each run, and never replaced.
class BenchHistory {
public:
    explicit BenchHistory(QString path);
    ~BenchHistory();
    BenchHistory(const BenchHistory&) = delete;
    BenchHistory& operator=(const BenchHistory&) = delete;

    // Opens it when it is not open yet; why not when it cannot be.
    Result<void> open();
    // The history to keep a run in and list runs from, opened now if need
    // be; stays the same once open.
    Result<HistoryStore*> store();

private:
    QString path_;
    std::unique_ptr<HistoryStore> store_;
};
