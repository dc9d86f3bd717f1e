#pragma once

#include <memory>

#include "bench/bench_file.h"
#include "procedures/gas_step.h"

// How a batch over `bench` puts its chamber in each step's gas: today the
// person at the bench is asked once a step (`person`); the one place that
// chooses, so a bench that switches its own valves is wired here.
std::unique_ptr<GasStep> benchGasStep(const Bench& bench, Operator& person);
