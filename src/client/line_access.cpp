#include "client/line_access.h"

Failure Exchange::failure() const {
    Failure last = outcomeFailure(outcome, exceptionCode);
    if (attempts > 1) {
        return Failure(FailureCode::AfterAttempts, {std::to_string(attempts)}, {std::move(last)});
    }
    return last;
}
