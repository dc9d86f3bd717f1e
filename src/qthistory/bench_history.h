#pragma once

#include <QString>

#include <memory>

#include "base/result.h"
#include "history/history_store.h"

// The bench's own history, as every program here keeps its runs in it. At
// its first opening the runs a program left open are closed as interrupted
// with what their finished steps found; a history whose open runs cannot be
// closed cannot be written either, and is not used. One that cannot be
// opened is tried again for each use, and never replaced.
class BenchHistory {
public:
    explicit BenchHistory(QString path);
    ~BenchHistory();
    BenchHistory(const BenchHistory&) = delete;
    BenchHistory& operator=(const BenchHistory&) = delete;

    // Opens it when it is not open yet: the runs this opening closed as
    // interrupted (none once open), or why it cannot be used.
    Result<int> open();
    // The history to keep a run in and list runs from, opened now if need
    // be; stays the same once open.
    Result<HistoryStore*> store();
    // Where it is: for a thread that opens a connection of its own.
    const QString& path() const { return path_; }

private:
    QString path_;
    std::unique_ptr<HistoryStore> store_;
};
