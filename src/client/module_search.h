#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/result.h"
#include "client/module_client.h"

// A rate and a station at which a module answered.
struct FoundModule {
    int baud = 0;
    std::uint8_t station = 0;

    bool operator==(const FoundModule&) const = default;
};

struct SearchPlan {
    // 9600 first, the rate modules leave the factory with; then the others,
    // quickest to ask first.
    std::vector<int> rates = {9600, 19200, 4800, 2400};
    // The sweep asks 247 stations, most of them absent: a short turnaround
    // keeps it to seconds.
    std::int64_t sweepTurnaroundUs = 30'000;
};

struct SearchProgress {
    int done = 0;   // requests made
    int total = 0;  // requests the whole search could make
    int baud = 0;   // of the request just made
    std::uint8_t station = 0;
};

// Finds the modules on the client's port. First an address read to station
// 250 at each rate, round after round as the client's retries allow, ending
// at the first answer. If none answers, a one-register read of every station
// 1 to 247 at each rate, ending after the first rate at which something
// answered: modules on one line share its rate. The port's rate is put back
// afterwards. An empty list: nothing answered. A cancel ends the search as a
// failure.
Result<std::vector<FoundModule>> findModule(
    ModuleClient& client, const SearchPlan& plan,
    const std::function<void(const SearchProgress&)>& progress);
