/*
 * Gives a run's verdict as a fixed lowercase English word, or an empty view for a value outside
 * the enumeration.
 */
#include "procedures/run_result.h"

std::string_view verdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Passed:
            return "passed";
        case Verdict::Failed:
            return "failed";
        case Verdict::Cancelled:
            return "cancelled";
        case Verdict::Refused:
            return "refused";
    }
    return {};
}
