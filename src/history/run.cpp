#include "history/run.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<RunVerdict, std::string_view>, 5> kVerdictNames = {{
    {RunVerdict::Running, "running"},
    {RunVerdict::Passed, "passed"},
    {RunVerdict::Failed, "failed"},
    {RunVerdict::Cancelled, "cancelled"},
    {RunVerdict::Interrupted, "interrupted"},
}};

}  // namespace

std::string_view verdictName(RunVerdict verdict) {
    for (const auto& [v, name] : kVerdictNames) {
        if (v == verdict) {
            return name;
        }
    }
    return {};
}

std::optional<RunVerdict> verdictFromName(std::string_view name) {
    for (const auto& [v, n] : kVerdictNames) {
        if (n == name) {
            return v;
        }
    }
    return std::nullopt;
}

std::optional<ParameterValues> Run::asFound() const {
    auto first = std::find_if(steps.begin(), steps.end(),
                              [](const RunStep& step) { return step.held.has_value(); });
    return first == steps.end() ? std::nullopt : first->held;
}

std::optional<ParameterValues> Run::asLeft() const {
    auto last = std::find_if(steps.rbegin(), steps.rend(),
                             [](const RunStep& step) { return step.held.has_value(); });
    return last == steps.rend() ? std::nullopt : last->held;
}
