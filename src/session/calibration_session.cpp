/*
 * Ties one calibration procedure to the recorder of its run: each event goes to the keeper first,
 * then to the front's handler if one is set.
 */
#include "session/calibration_session.h"

#include <chrono>

namespace {

HistoryStore& storeOf(const Result<HistoryStore*>& history,
                      std::optional<UnavailableHistory>& unavailable) {
    if (history) {
        return **history;
    }
    // Built in the session's own member, which must be declared before recorder_: it is filled
    // while recorder_ is being initialized and has to outlive it.
    return unavailable.emplace(history.failure());
}

}  // namespace

CalibrationSession::CalibrationSession(ModuleClient& client, LineClock& clock, Operator& person,
                                       const Result<HistoryStore*>& history,
                                       const RunHeader& header)
    : recorder_(storeOf(history, unavailable_)),
      procedure_(
          client, clock, [] { return std::chrono::system_clock::now(); }, person),
      keeper_(procedure_, recorder_, runOf(header)) {
    procedure_.setOnEvent([this](const ProcedureEvent& event) {
        keeper_.take(event);
        if (onEvent_) {
            onEvent_(event);
        }
    });
}

RunResult CalibrationSession::run(const CalibrationPlan& plan) {
    return procedure_.run(plan);
}
