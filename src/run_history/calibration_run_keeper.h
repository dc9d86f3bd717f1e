#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "history/run.h"
#include "history/run_recorder.h"
#include "procedures/calibration_procedure.h"
#include "procedures/procedure_event.h"

// Keeps a calibration run in the history while it runs: listens to the
// procedure's events and hands the run to a RunRecorder, which stores each
// step as it ends, so a run cut short keeps its finished steps.
//
// The run is begun once the module's range and unit are known (its first
// reading) or, when the run ends before that, at its end; a step ends when
// the next one starts or the run finishes. What a step found is taken from
// the procedure's result as it stands at that moment.
//
// The procedure's Refused (the module's range or the plan did not allow the
// run) is kept as failed: the run was started on this module and did not
// leave it calibrated, and cancelled is kept for runs the operator stopped.
class CalibrationRunKeeper {
public:
    // `header`: who, where and what the run is about (port, baud, serial,
    // model, operator, gas name, software version); the rest comes from the run.
    CalibrationRunKeeper(const CalibrationProcedure& procedure, RunRecorder& recorder, Run header);

    // To be called with every event of the procedure, in order.
    void take(const ProcedureEvent& event);

private:
    void begin();
    void startStep(const ProcedureEvent& event);
    void endStep(const ProcedureEvent& event);
    void traceSpan(RunStep& step) const;

    const CalibrationProcedure& procedure_;
    RunRecorder& recorder_;
    Run header_;
    bool begun_ = false;

    // The step in progress.
    std::optional<RunStep> step_;
    ProcedureStep stepKind_ = ProcedureStep::AsFound;
    std::int64_t stepStartMs_ = 0;
    std::size_t summariesBefore_ = 0;         // the procedure's step summaries before this step
    std::optional<ParameterValues> written_;  // read back after this step's write
};
