#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "bench/bench_file.h"
#include "bench/mass_flows.h"
#include "bench/valve_board.h"
#include "client/line_clock.h"
#include "procedures/calibration_plan.h"
#include "procedures/gas_step.h"

// Where the bench takes a step's gas from: the channel to open and, on a
// bench that dilutes, the concentration the two flows are to make of the
// cylinder behind it.
struct GasSource {
    std::string channel;
    std::optional<double> mixed;  // with a dilution: the concentration to make
    double cylinder = 0;          // with a dilution: the cylinder's, that it is made of

    bool operator==(const GasSource&) const = default;
};

// Zero gas from the "zero" channel; any other gas from the channel whose
// cylinder has that concentration, or, on a bench with a dilution, made
// from the span cylinder through the two flows. On a bench that dilutes
// every gas passes the flows: a cylinder's own gas at the span flow alone,
// zero gas at the diluent flow alone. Why not, when the bench cannot make
// the gas.
Result<GasSource> sourceOf(const BenchGas& gas, bool zeroGas, double concentration);

// Whether the bench can make every gas `plan` asks for (zero gas, its
// cylinder's, each test point), the plan's cylinder being the bench's span
// cylinder (its concentration, number and expiry): the first it cannot,
// when there is one.
Result<void> refuseGasOf(const BenchGas& gas, const CalibrationPlan& plan);

// The chamber's gas switched by the bench itself, each step for every module
// at once: the step's channel opened alone (and the flows mixed, where the
// bench dilutes), then the chamber flushed for the bench's flush time on the
// line's clock before the modules go on. A valve or a flow that does not
// come fails the step: every channel is closed and the run ends with why.
// close() closes every channel, confirmed by a read of the board's coils, at
// the end of the run; a cancel ends the flush at once and closes them too.
class SwitchedGas : public GasStep {
public:
    // `flows`: the bench's dilution, or nothing. `clock` is waited on for the
    // flush, on the thread that applies the step.
    SwitchedGas(const BenchGas& gas, ValveBoard& valves, MassFlows* flows, LineClock& clock);

    bool apply(const Instruction& instruction) override;
    std::optional<Failure> whyNotApplied() const override { return failure_; }
    std::optional<GasSwitch> lastSwitch() const override { return switched_; }

    // From any thread: the flush under way ends now, and no step is applied
    // any more.
    void cancel() override;

    // Every channel closed (and the flows stopped), confirmed.
    Result<void> close();

    // Told of every switch confirmed, on the thread that applied it.
    std::function<void(const GasSwitch&)> onSwitch;

private:
    Result<GasSwitch> switchTo(const Instruction& instruction);
    void flush();

    BenchGas gas_;
    ValveBoard& valves_;
    MassFlows* flows_;
    LineClock& clock_;
    std::atomic<bool> cancelled_ = false;
    std::optional<Failure> failure_;
    std::optional<GasSwitch> switched_;
};
