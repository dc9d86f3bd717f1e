#pragma once

#include <chrono>
#include <cstddef>

#include "bench/line_poller.h"

// One module's read in a round of a bench's polling.
struct BenchSample {
    std::size_t module = 0;  // index into Bench::modules
    RoundReading reading;    // its `module` is the place in its line's poller
    ModuleCounts counts;     // the module's, this read included
    // When the reply was taken (the reading's atUs), on the wall clock: each
    // line's clock counts from its own start.
    std::chrono::system_clock::time_point at;
};
