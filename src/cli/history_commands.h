#pragma once

#include <string>

#include "cli/console.h"
#include "cli/invocation.h"
#include "history/history_store.h"
#include "qthistory/bench_history.h"

// history and report over a store already open; each returns the exit status.

// The bench's own history as calibrate, history and report open it: the
// runs left open by programs that have ended closed as interrupted, how
// many said on standard error when there are any; or why it cannot be used.
Result<HistoryStore*> openBenchStore(BenchHistory& bench, const Console& console);

// The runs of `store`, newest first, filtered by --serial and --since: a
// table, CSV, or {"runs": [{"run", "key", "started", "serial", "model",
// "operator", "gas", "verdict", "sent"}…]}.
int listHistory(const Invocation& invocation, HistoryStore& store, const Console& console);

// Sends the runs of `local` not yet sent to `shared`: 0 when all went, 1 when
// some wait for the next push (each said why).
int pushHistory(HistoryStore& local, HistoryStore& shared, const Console& console);

// The report of the run, or of every run of --batch, as JSON in --json
// FILE, the same document every time; nothing written when there is no such
// run or batch.
int writeJsonReport(const Invocation& invocation, HistoryStore& store, const Console& console);

// "2024-05-01T00:00:00Z" for local midnight starting YYYY-MM-DD.
std::string utcOfLocalDay(const std::string& day);
