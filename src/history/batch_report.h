#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "history/history_store.h"
#include "history/report.h"

// A batch's report: one page that sums up every module of one bench's run,
// then each module's report as it stands alone, in the same order.

// A module of a batch as its line of the summary holds it.
struct BatchModule {
    std::int64_t run = 0;
    std::string serial;
    std::string port;
    int station = 0;
    Verdict verdict = Verdict::Running;
    std::optional<ParameterValues> asFound;
    std::optional<ParameterValues> asLeft;
    std::optional<double> t90;
    std::vector<CheckPoint> checks;  // every indication error measured, in the run's order
    std::string unit;

    bool operator==(const BatchModule&) const = default;
};

// Every run kept under `batch`, with its steps, in the bench's order: by
// port (COM2 before COM10), then station. A batch the history has no run
// of is a failure.
Result<std::vector<Run>> loadBatch(HistoryStore& store, const std::string& batch);

// One line per run, in the runs' order.
std::vector<BatchModule> batchModules(const std::vector<Run>& runs);

// The summary page of the runs of `batch`.
ReportContent makeBatchSummary(const std::string& batch, const std::vector<Run>& runs);

// The whole document: the summary, then each run's report.
std::vector<ReportContent> makeBatchReport(const std::string& batch, const std::vector<Run>& runs);
