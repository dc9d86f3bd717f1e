#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/line_clock.h"
#include "client/module_client.h"
#include "measure/trend_series.h"
#include "measure/wall_clock.h"
#include "procedures/calibration_plan.h"
#include "procedures/gas_step.h"
#include "procedures/operator.h"
#include "procedures/procedure_event.h"
#include "procedures/run_result.h"
#include "procedures/stability.h"

// One calibration and test run over the module client, a step at a time
// (see ProcedureStep), from the values found to a verdict.
//
// It drives the client synchronously, as the client drives the line: run()
// returns when the run has ended, and in between it polls the module at the
// plan's interval and waits on the line's clock, which lets the platform's
// events in. Those events may call markGasOn(), markStable() and cancel().
//
// A run never leaves the module worse than it found it: after any write, a
// cancel, a refused or failed write, a failed read or a failed check writes
// the values found back and reads them back, unless the operator chose to
// keep values that failed the check.
//
// While it runs, the client's cancel is the procedure's own; it is cleared
// when run() returns.
class CalibrationProcedure {
public:
    CalibrationProcedure(ModuleClient& client, LineClock& clock, WallClock wall, Operator& op);

    void setOnEvent(std::function<void(const ProcedureEvent&)> onEvent) {
        onEvent_ = std::move(onEvent);
    }

    // Called when the values found could not be put back because the module
    // did not answer: returns once it is time to ask it again (true), or
    // when it is not to be asked again (false). Without it a run asks once.
    void setRestoreRetry(std::function<bool()> waitForAnotherTry) {
        restoreRetry_ = std::move(waitForAnotherTry);
    }

    RunResult run(const CalibrationPlan& plan);

    // "通气": the gas of the current step flows from now on.
    void markGasOn();
    // "稳定": take the reading as settled now, whatever the rule says.
    void markStable();
    // Ends the run at the next chance, putting back the values found.
    void cancel();
    // The bench switched the step's gas itself, confirmed, while the
    // operator was asked for it: 通气 came with the switch, `flowingUs` ago,
    // not by hand, and the switch is an event of the run. On the run's
    // thread, while it runs.
    void gasSwitched(const GasSwitch& switched);

    ProcedureStep step() const { return step_; }
    // What the run has found so far, up to date when an event is told; whole
    // once run() has returned.
    const RunResult& result() const { return result_; }
    // The live slope of the current step, in the unit shown a minute.
    std::optional<double> slopePerMinute() const { return slope_; }
    // The settling rule's slope limit in the unit shown a minute, once the range is known.
    std::optional<double> slopeLimit() const;
    // Every reading of the run, the time in ms since it started.
    const TrendSeries& series() const { return *series_; }

private:
    struct Stop {
        Verdict verdict;
        Failure reason;
        bool restore = true;  // put the values found back if anything was written
    };
    using Outcome = std::optional<Stop>;  // nothing: go on

    Outcome runSteps();
    Outcome runStep(ProcedureStep step);
    Outcome findAsFound();
    Outcome calibrateZero();
    Outcome calibrateSpan();
    Outcome checkCalibration();
    Outcome measureRecovery();
    Outcome measureTestPoints();
    Outcome measureRepeatability();
    Outcome measureZeroDrift();

    void begin(ProcedureStep step);
    StepSummary startSummary(ProcedureStep step) const;
    // `awaitGas`: the readings count for settling only once the gas has
    // arrived, however the gas before it was.
    Outcome applyGas(ProcedureStep step, double concentration, bool zeroGas, std::string text,
                     bool awaitGas = false);
    Outcome settle(ProcedureStep step, StepSummary& summary);
    Outcome hold(std::int64_t forMs, StepSummary& summary);
    Outcome poll(StepSummary& summary);
    void waitForNextPoll();
    void closeSummary(StepSummary& summary);
    Outcome propose(ProcedureStep step, const ParameterChanges& changes, double voltage);
    CheckPoint judge(double applied, double read) const;
    // The settled reading against the applied gas, on the module's own
    // reading and on the line its parameters give at the settled voltage,
    // whichever is further off.
    CheckPoint judgeSettled(double applied, const StepSummary& summary) const;
    Outcome concludeCheck(ProcedureStep step, const CheckPoint& check, FailureCode what);
    void finish(const Outcome& stop);
    Result<void> restoreAsFound();

    std::int64_t elapsedMs() const;
    void tell(ProcedureEvent event);
    std::string gasText(double concentration) const;

    ModuleClient& client_;
    LineClock& clock_;
    WallClock wall_;
    Operator& operator_;
    std::function<void(const ProcedureEvent&)> onEvent_;
    std::function<bool()> restoreRetry_;

    CalibrationPlan plan_;
    RunResult result_;
    ProcedureStep step_ = ProcedureStep::Done;
    std::int64_t startUs_ = 0;
    std::int64_t nextPollUs_ = 0;
    std::unique_ptr<TrendSeries> series_;
    std::optional<StabilityWatch> watch_;
    std::optional<double> slope_;

    std::optional<ParameterValues> held_;  // what the module holds as far as the run knows
    bool written_ = false;                 // a write went out during this run
    std::optional<double> currentGas_;     // what the operator was last asked to apply
    std::optional<double> lastReading_;
    std::optional<double> lastVoltage_;
    std::optional<std::int64_t> lastReadingMs_;
    // Set by the step that expects the reading to move: until 通气 the
    // readings do not count for settling.
    bool awaitingGas_ = false;
    // The voltage before the instruction: the step is found from it on the
    // line the module holds, so a write's jump in the reading is no step.
    double gasBaselineVoltage_ = 0;
    double gasBaselineGas_ = 0;  // the gas that flowed before the instruction
    std::optional<std::int64_t> gasMarkMs_;
    bool gasMarkedBySwitch_ = false;  // 通气 from the bench's switch, not by hand
    bool stableMarked_ = false;
    bool cancelled_ = false;
};
