#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "procedures/operator.h"

// A switch of the chamber's gas made by the bench, once confirmed: the valve
// channel opened (a name of the bench file), the gas it filled the chamber
// with in the unit shown and, where the bench dilutes, both flows as read
// back; and how long the gas had flowed (the chamber's flush) when the step
// was over.
struct GasSwitch {
    std::string channel;
    double concentration = 0;
    std::optional<double> spanFlow;
    std::optional<double> diluentFlow;
    std::int64_t flowingUs = 0;

    bool operator==(const GasSwitch&) const = default;
};

// The gas of a chamber, for every module in it at once: the person at the
// bench told once a step, or the bench's valves switched.
class GasStep {
public:
    virtual ~GasStep() = default;

    // Puts the chamber in the instruction's gas, or tells who does; returns
    // once that is done, false when the run is to be cancelled instead.
    virtual bool apply(const Instruction& instruction) = 0;

    // Why the last apply() returned false, when it was not a cancel but the
    // gas that did not come.
    virtual std::optional<Failure> whyNotApplied() const { return std::nullopt; }

    // The switch the last apply() that returned true made; nothing where
    // nothing was switched (a person was told).
    virtual std::optional<GasSwitch> lastSwitch() const { return std::nullopt; }

    // From any thread: a step being applied ends now, not applied.
    virtual void cancel() {}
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
