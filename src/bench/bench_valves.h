#pragma once

#include <optional>

#include "bench/bench_file.h"
#include "bench/mass_flows.h"
#include "bench/switched_gas.h"
#include "bench/valve_board.h"
#include "client/line_access.h"
#include "client/line_scheduler.h"
#include "client/thread_clock.h"

// The bench's own gas: its valves (and flows, where it dilutes) on their
// lines' schedulers, waited on by a clock of whichever thread applies a step.
// Every front that runs a batch over a bench with valves builds this one.
struct BenchValves {
    ThreadClock clock;
    QueuedLine valvesLine;
    ValveBoard valves;
    std::optional<QueuedLine> flowsLine;
    std::optional<MassFlows> flows;
    SwitchedGas gas;

    // `benchGas` has valves; `flowsOn`: the scheduler of its dilution's line,
    // or nothing on a bench that does not dilute.
    BenchValves(const BenchGas& benchGas, LineScheduler& valvesOn, LineScheduler* flowsOn,
                const Patience& patience);

private:
    MassFlows* flowsFor(const BenchGas& benchGas, LineScheduler* on, const Patience& patience);
};
