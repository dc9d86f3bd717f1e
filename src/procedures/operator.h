#pragma once

#include <optional>
#include <string>

#include "base/failure.h"
#include "client/parameters.h"
#include "procedures/procedure_step.h"

// What the operator is asked to do with the gas.
struct Instruction {
    ProcedureStep step = ProcedureStep::Zero;
    double concentration = 0;  // the gas to apply, in the unit shown; zero gas: the range's low end
    bool zeroGas = false;
    // The run waits for the gas to arrive (通气, marked or found from the
    // step) before it looks for a settled reading; otherwise the reading
    // settles from now, in the gas that flows.
    bool awaitsGas = false;
    std::string text;  // in the operator's words: "请通入零点气"
};

// New values beside the values found, for the operator to write or not.
struct Proposal {
    ProcedureStep step = ProcedureStep::Zero;
    ParameterValues asFound{};
    ParameterValues proposed{};
    double voltage = 0;  // the settled voltage the proposal rests on, 0.1 mV
};

// The person at the bench, as the window or the command line stands for
// them. Each call returns once the operator has answered; while it waits the
// platform goes on delivering events, so a cancel or a mark from elsewhere
// reaches the procedure.
class Operator {
public:
    virtual ~Operator() = default;

    // Shows the instruction; false: the operator cancels the run.
    virtual bool perform(const Instruction& instruction) = 0;
    // Why the last perform() returned false, when the gas did not come
    // rather than the operator cancelling: the run fails with it.
    virtual std::optional<Failure> whyNotPerformed() const { return std::nullopt; }

    // "确认" writes the proposal; false declines it, which ends the run.
    virtual bool confirm(const Proposal& proposal) = 0;

    // The check failed: true keeps the new values all the same, false (the
    // answer to give when unsure) writes the values found back.
    virtual bool keepFailed(const Failure& why) = 0;
};
