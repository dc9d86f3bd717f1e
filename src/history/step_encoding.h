#pragma once

#include <optional>
#include <string>
#include <vector>

#include "history/run.h"

// How a step's parameters and trace sit in one row of the history: compact,
// because a run is kept for years and a line makes a hundred thousand of them
// (bench/history_bench.cpp, docs/performance.md).

// "1000,410,,,,,," : the eight parameters in their order, an empty slot for
// one not given. Nothing when none is given.
std::optional<std::string> parametersText(const ParameterChanges& values);
std::optional<ParameterChanges> parametersFromText(const std::string& text);

// The trace as pairs of little-endian 32-bit integers: milliseconds and
// hundredths of the unit, the finest the module reports (two decimals).
std::string traceBytes(const std::vector<TracePoint>& trace);
std::optional<std::vector<TracePoint>> traceFromBytes(const std::string& bytes);
