/*
 * Opens the SQLite history on first use and keeps that one store; store() goes through open() each
 * time, so a failed opening is tried again.
 */
#include "qthistory/bench_history.h"

#include <utility>

#include "qthistory/sql_history_store.h"

BenchHistory::BenchHistory(QString path) : path_(std::move(path)) {}

BenchHistory::~BenchHistory() = default;

Result<int> BenchHistory::open() {
    if (store_) {
        return 0;
    }
    auto opened = SqlHistoryStore::openSqlite(path_);
    if (!opened) {
        return opened.failure();
    }
    const Result<int> closed = (*opened)->closeInterruptedRuns();
    if (!closed) {
        return closed.failure();
    }
    // Kept only after the closing succeeded: a failure above leaves store_ null.
    store_ = std::move(opened.value());
    return *closed;
}

Result<HistoryStore*> BenchHistory::store() {
    if (Result<int> opened = open(); !opened) {
        return opened.failure();
    }
    return store_.get();
}
