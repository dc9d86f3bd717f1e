/*
 * Settles one rate for each swept line by counting its answers, then splits the line's modules
 * between the bench and the leftovers by that rate.
 */
#include "bench/bench_scan.h"

#include <algorithm>

SweptBench benchOfSweeps(const std::vector<SweptLine>& lines) {
    SweptBench swept;
    for (const SweptLine& line : lines) {
        if (line.modules.empty()) {
            // Leaving here also keeps max_element below from an empty range, whose result could
            // not be dereferenced.
            swept.silentLines.push_back(line.port);
            continue;
        }
        const auto atRate = [&line](int baud) {
            return std::ranges::count(line.modules, baud, &FoundModule::baud);
        };
        // max_element keeps the first of those that tie: the first rate swept.
        const int baud = std::ranges::max_element(line.modules, {}, [&](const FoundModule& found) {
                             // Each module weighs as much as the number sharing its rate: answers
                             // at 9600, 19200 and 19200 weigh 1, 2 and 2, so 19200 is taken.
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
