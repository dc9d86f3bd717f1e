/*
 * Finds the first and last parameters read from the module by scanning the steps from either end,
 * passing over steps that hold none.
 */
#include "history/run.h"

#include <algorithm>

std::optional<ParameterValues> Run::asFound() const {
    auto first = std::find_if(steps.begin(), steps.end(),
                              [](const RunStep& step) { return step.held.has_value(); });
    return first == steps.end() ? std::nullopt : first->held;
}

// With one such step, this equals asFound().
std::optional<ParameterValues> Run::asLeft() const {
    auto last = std::find_if(steps.rbegin(), steps.rend(),
                             [](const RunStep& step) { return step.held.has_value(); });
    return last == steps.rend() ? std::nullopt : last->held;
}
