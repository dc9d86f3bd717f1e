#pragma once

#include <cstddef>
#include <functional>

#include "bench/bench_file.h"
#include "bench/module_assignment.h"

class QWidget;

// The question before 编址…, over `window`: one of the bench's lines, the
// first station to give (at first the one after the highest the bench has
// on that line) and the factory's station (at first 1). `chosen` with the
// line's index and the plan once accepted; nothing when cancelled. The
// bench's stations on the line are the plan's reserved ones.
void askAssignmentPlan(QWidget& window, const Bench& bench,
                       std::function<void(std::size_t line, AssignmentPlan plan)> chosen);
