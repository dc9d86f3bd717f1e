#pragma once

#include <functional>
#include <string>
#include <vector>

#include "history/run.h"

// The run as one JSON document for other systems: keys in a fixed order,
// numbers as stored, so the same run always gives the same bytes; its
// reason in the words given (English, as other systems read it).
using FailureWords = std::function<std::string(const Failure&)>;
std::string reportJson(const Run& run, const FailureWords& words);

// The runs of a batch (in loadBatch's order) as one document: {"batch",
// "modules": [{"run", "serial", "port", "station", "verdict", "as-found",
// "as-left" ({"voltage-low", "voltage-high"} or null), "t90", "unit",
// "errors": [{"applied", "error", "passed"}…]}…], "runs": [each run's
// report as reportJson has it…]}.
std::string batchReportJson(const std::string& batch, const std::vector<Run>& runs,
                            const FailureWords& words);
