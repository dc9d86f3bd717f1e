/*
 * Turns raw sweep results into a bench, then merges that into an earlier one. The first function
 * picks one rate for each line that answered and sets aside silent lines and modules at other
 * rates. The second takes its result plus the ports swept, which tell a line that fell silent from
 * one that was not swept.
 */
#include "bench/bench_scan.h"

#include <algorithm>
#include <iterator>

SweptBench benchOfSweeps(const std::vector<SweptLine>& lines) {
    SweptBench swept;
    for (const SweptLine& line : lines) {
        if (line.modules.empty()) {
            swept.silentLines.push_back(line.port);
            continue;
        }
        // Counts modules, not rates: with answers at 9600, 9600 and 4800 the line becomes 9600,
        // and the third module goes to otherRate.
        const auto atRate = [&line](int baud) {
            return std::ranges::count(line.modules, baud, &FoundModule::baud);
        };
        // max_element keeps the first of those that tie: the first rate swept.
        const int baud = std::ranges::max_element(line.modules, {}, [&](const FoundModule& found) {
                             return atRate(found.baud);
                         })->baud;
        swept.bench.lines.push_back({line.port, baud, {}});
        for (const FoundModule& found : line.modules) {
            if (found.baud == baud) {
                swept.bench.modules.push_back({line.port, found.station, {}, {}, {}});
            } else {
                swept.otherRate.emplace_back(line.port, found);
            }
        }
    }
    return swept;
}

Resweep benchAfterSweep(const Bench& before, const SweptBench& swept,
                        const std::vector<std::string>& sweptPorts) {
    const auto wasSwept = [&sweptPorts](const std::string& port) {
        return std::ranges::find(sweptPorts, port) != sweptPorts.end();
    };
    // Starts from a full copy, so gas, unknown keys and line order carry over; below, only rates,
    // added lines and the modules change.
    Resweep after{before, {}};
    Bench& bench = after.bench;
    for (const BenchLine& line : swept.bench.lines) {
        const auto known = std::ranges::find(bench.lines, line.port, &BenchLine::port);
        if (known == bench.lines.end()) {
            bench.lines.push_back(line);
        } else {
            known->baud = line.baud;
        }
    }
    // Rebuilt in line order; lookups go to `before`, which still holds the old modules.
    bench.modules.clear();
    const auto samePlace = [](const BenchModule& module) {
        return [&module](const BenchModule& other) {
            return other.port == module.port && other.station == module.station;
        };
    };
    for (const BenchLine& line : bench.lines) {
        if (!wasSwept(line.port)) {
            std::ranges::copy_if(before.modules, std::back_inserter(bench.modules),
                                 [&line](const BenchModule& m) { return m.port == line.port; });
            continue;
        }
        // A silent swept line has no entries here, so it gets no modules and its old ones all land
        // in `gone`.
        for (const BenchModule& module : swept.bench.modules) {
            if (module.port != line.port) {
                continue;
            }
            const auto known = std::ranges::find_if(before.modules, samePlace(module));
            bench.modules.push_back(known == before.modules.end() ? module : *known);
        }
        for (const BenchModule& module : before.modules) {
            if (module.port == line.port &&
                std::ranges::none_of(swept.bench.modules, samePlace(module))) {
                after.gone.push_back(module);
            }
        }
    }
    return after;
}
