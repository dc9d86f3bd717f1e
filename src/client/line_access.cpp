#include "client/line_access.h"

std::string Exchange::describe() const {
    std::string text = describeOutcome(outcome, exceptionCode);
    if (attempts > 1) {
        text += " after " + std::to_string(attempts) + " attempts";
    }
    return text;
}

Failure Exchange::failure() const {
    Failure last = outcomeFailure(outcome, exceptionCode);
    if (attempts > 1) {
        return Failure(FailureCode::AfterAttempts, {std::to_string(attempts)}, {std::move(last)});
    }
    return last;
}
