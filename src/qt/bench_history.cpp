#include "qt/bench_history.h"

#include <utility>

#include "qthistory/sql_history_store.h"

BenchHistory::BenchHistory(QString path) : path_(std::move(path)) {}

BenchHistory::~BenchHistory() = default;

Result<void> BenchHistory::open() {
    if (store_) {
        return {};
    }
    auto opened = SqlHistoryStore::openSqlite(path_);
    if (!opened) {
        return Failure{opened.error()};
    }
    // A history whose open runs cannot be closed cannot be written either:
    // not one to keep a run in.
    if (const Result<int> closed = (*opened)->closeInterruptedRuns(); !closed) {
        return Failure{closed.error()};
    }
    store_ = std::move(opened.value());
    return {};
}

Result<HistoryStore*> BenchHistory::store() {
    if (Result<void> opened = open(); !opened) {
        return Failure{opened.error()};
    }
    return store_.get();
}
