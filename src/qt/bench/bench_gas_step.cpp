/*
 * Gives a batch the gas step that goes through `person`, whatever the bench.
 */
#include "qt/bench/bench_gas_step.h"

std::unique_ptr<GasStep> benchGasStep(const Bench&, Operator& person) {
    return std::make_unique<OperatorGas>(person);
}
