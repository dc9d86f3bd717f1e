#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "history/history_store.h"

// The newest run of the module whose serial number is exactly `serial`;
// nothing when the history has none. The list's filter matches from the
// start (SN-1 also lists SN-10), so this looks through the newest runs it
// lists, in one query, quick enough to ask as one types: a module behind
// more than `lookedThrough` newer runs of longer serial numbers is not found.
Result<std::optional<RunSummary>> lastRunOf(HistoryStore& store, const std::string& serial,
                                            int lookedThrough = 200);
