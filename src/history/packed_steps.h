#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/run.h"

// A run's steps as one string of bytes, the form the history keeps them in:
// a line makes a hundred thousand runs and keeps them for years
// (bench/history_bench.cpp, docs/performance.md).
//
// Integers are LEB128 varints, signed ones zigzagged. A number that is a
// whole count of hundredths (what the module reports) is kept as that count;
// any other number as its eight IEEE bytes, so every number reads back
// exactly. A time written as "YYYY-MM-DDTHH:MM:SSZ" is kept as its seconds,
// any other text as it stands. The trace keeps milliseconds and hundredths
// of the unit, the finest the module reports, each as the change of its
// change from one point to the next, and an evenly sampled time in no byte
// at all: a smooth curve sampled evenly costs one or two bytes a point, one
// more where the sampling is uneven.
//
// Steps packed one after another make the run's steps: appending a step's
// bytes appends the step.
std::string packedStep(const RunStep& step);
std::optional<std::vector<RunStep>> unpackedSteps(std::string_view bytes);
