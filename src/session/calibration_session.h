#pragma once

#include <functional>
#include <optional>

#include "base/result.h"
#include "client/line_clock.h"
#include "client/module_client.h"
#include "history/history_store.h"
#include "history/run_recorder.h"
#include "procedures/calibration_procedure.h"
#include "run_history/calibration_run_keeper.h"
#include "run_history/unavailable_history.h"
#include "session/run_identity.h"

// One calibration run as every front starts it: the procedure on one module,
// the run kept in the history step by step as it goes (only in memory, and
// said why, when the history cannot be used), and each event handed to the
// front after the history has taken it.
class CalibrationSession {
public:
    // `history`: the history to keep the run in, or why there is none.
    CalibrationSession(ModuleClient& client, LineClock& clock, Operator& person,
                       const Result<HistoryStore*>& history, const RunHeader& header);
    CalibrationSession(const CalibrationSession&) = delete;
    CalibrationSession& operator=(const CalibrationSession&) = delete;

    // Called with every event of the run, in order.
    void setOnEvent(std::function<void(const ProcedureEvent&)> onEvent) {
        onEvent_ = std::move(onEvent);
    }

    // See CalibrationProcedure::setRestoreRetry.
    void setRestoreRetry(std::function<bool()> waitForAnotherTry) {
        procedure_.setRestoreRetry(std::move(waitForAnotherTry));
    }

    RunResult run(const CalibrationPlan& plan);

    // The operator's marks and cancel, while the run goes on.
    void markGasOn() { procedure_.markGasOn(); }
    void markStable() { procedure_.markStable(); }
    void cancel() { procedure_.cancel(); }
    // See CalibrationProcedure::gasSwitched.
    void gasSwitched(const GasSwitch& switched) { procedure_.gasSwitched(switched); }

    const CalibrationProcedure& procedure() const { return procedure_; }
    // The run as the history keeps it, whole in memory whether or not the
    // history took it.
    const Run& keptRun() const { return recorder_.run(); }
    // Why the history did not take the whole run; nothing when it did.
    const std::optional<Failure>& storeFailure() const { return recorder_.storeFailure(); }

private:
    std::optional<UnavailableHistory> unavailable_;
    RunRecorder recorder_;
    CalibrationProcedure procedure_;
    CalibrationRunKeeper keeper_;
    std::function<void(const ProcedureEvent&)> onEvent_;
};
