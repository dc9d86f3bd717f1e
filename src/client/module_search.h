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
    int done = 0;   // requests made (the sweep of every station: stations asked)
    int total = 0;  // requests the whole search could make
    int baud = 0;   // of the request just made
    std::uint8_t station = 0;
    int found = 0;  // modules that answered so far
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

// What the sweep of a line found.
struct LineSweep {
    std::vector<FoundModule> modules;
    // Stations where replies came on every try but none was whole: two
    // modules at one station, their replies colliding, or a line too noisy
    // to tell.
    std::vector<FoundModule> collisions;
    // Ended by a cancel: what was found before it.
    bool cancelled = false;
};

// Finds every module on the client's port: a one-register read of every
// station 1 to 247 at each of the plan's rates, each module listed with the
// rate it answered at. Station 250 is not asked: every module of a line
// answers it at once. A station that does not answer in the plan's sweep
// turnaround is not asked again, as most are absent; one whose reply comes
// damaged or is not its own is asked again as the client's retries allow.
// The port's rate is put back afterwards. A failure when the port refuses a
// rate or is lost.
Result<LineSweep> findAllModules(ModuleClient& client, const SearchPlan& plan,
                                 const std::function<void(const SearchProgress&)>& progress);
