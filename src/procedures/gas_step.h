#pragma once

#include "procedures/operator.h"

// The gas of a chamber, for every module in it at once: the person at the
// bench told once a step, or the bench's valves switched.
class GasStep {
public:
    virtual ~GasStep() = default;

    // Puts the chamber in the instruction's gas, or tells who does; returns
    // once that is done, false when the run is to be cancelled instead.
    virtual bool apply(const Instruction& instruction) = 0;
};

// The person at the bench as the gas: each step's instruction is the
// operator's, shown once for the whole chamber.
class OperatorGas : public GasStep {
public:
    explicit OperatorGas(Operator& person) : person_(person) {}

    bool apply(const Instruction& instruction) override { return person_.perform(instruction); }

private:
    Operator& person_;
};
