#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "history/history_store.h"

// The newest run of the module whose serial number is exactly `serial`;
// nothing when the history has none or no serial number is given.
Result<std::optional<RunSummary>> lastRunOf(HistoryStore& store, const std::string& serial);
