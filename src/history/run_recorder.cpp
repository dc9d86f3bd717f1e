/*
 * Takes each event of a run into memory first and then into the store; the first store failure
 * stops further store writes until begin is called again.
 */
#include "history/run_recorder.h"

#include <utility>

void RunRecorder::begin(Run run) {
    run_ = std::move(run);
    failure_.reset();
    auto number = store_.beginRun(run_);
    if (number) {
        // commitStep and endRun name the run by this number, so it must be set before either.
        run_.number = *number;
    } else {
        failure_ = number.failure();
    }
}

void RunRecorder::step(RunStep step) {
    run_.steps.push_back(std::move(step));
    if (!failure_) {
        keep(store_.commitStep(run_.number, run_.steps.back()));
    }
}

void RunRecorder::end(Verdict verdict, std::optional<Failure> reason, std::string endedUtc) {
    run_.verdict = verdict;
    run_.reason = std::move(reason);
    run_.endedUtc = std::move(endedUtc);
    if (!failure_) {
        keep(store_.endRun(run_.number, run_.verdict, run_.reason, run_.endedUtc));
    }
}

void RunRecorder::keep(const Result<void>& result) {
    if (!result) {
        failure_ = result.failure();
    }
}
