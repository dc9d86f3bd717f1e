#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "procedures/run_result.h"

// What calibrate prints at the end of a run.

// {"verdict" (passed, failed, cancelled, refused), "reason", "unit",
// "as-found", "proposed", "as-left" ({NAME: value…}, null when not known),
// "reading" (the settled reading the run ended on: the check's, else the
// last step's; null when none), "t50", "t90", "t10" (seconds, null where not
// measured), "run" (its number in the history, null when not kept)}.
nlohmann::json calibrationJson(const RunResult& result, std::optional<std::int64_t> run);

// The parameters found, proposed and left side by side, then the reading,
// the response times and the verdict.
std::string calibrationTable(const RunResult& result);
