/*
 * Maps run verdicts to their spellings and back through one table, so both directions agree. A
 * verdict added to the enum needs a row here and a larger array size, or its name comes back
 * empty.
 */
#include "outcome/verdict.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<Verdict, std::string_view>, 6> kVerdictNames = {{
    {Verdict::Running, "running"},
    {Verdict::Passed, "passed"},
    {Verdict::Failed, "failed"},
    {Verdict::Cancelled, "cancelled"},
    {Verdict::Refused, "refused"},
    {Verdict::Interrupted, "interrupted"},
}};

}  // namespace

std::string_view verdictName(Verdict verdict) {
    for (const auto& [v, name] : kVerdictNames) {
        if (v == verdict) {
            return name;
        }
    }
    return {};
}

std::optional<Verdict> verdictFromName(std::string_view name) {
    for (const auto& [v, n] : kVerdictNames) {
        if (n == name) {
            return v;
        }
    }
    return std::nullopt;
}
