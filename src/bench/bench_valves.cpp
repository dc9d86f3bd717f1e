/*
 * Wires valves and optional flow controllers into one gas source.
 */
#include "bench/bench_valves.h"

BenchValves::BenchValves(const BenchGas& benchGas, LineScheduler& valvesOn, LineScheduler* flowsOn,
                         const Patience& patience)
    : valvesLine(valvesOn, clock),
      valves(valvesLine, clock, *benchGas.valves),
      gas(benchGas, valves, flowsFor(benchGas, flowsOn, patience), clock) {
    valvesLine.patience = patience;
}

// Runs while `gas` is being initialized: it fills flowsLine and flows, which must therefore stay
// declared before `gas`, as must the clock they refer to.
MassFlows* BenchValves::flowsFor(const BenchGas& benchGas, LineScheduler* on,
                                 const Patience& patience) {
    if (on == nullptr) {
        return nullptr;
    }
    flowsLine.emplace(*on, clock);
    flowsLine->patience = patience;
    return &flows.emplace(*flowsLine, clock, *benchGas.dilution);
}
