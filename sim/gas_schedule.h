#pragma once

#include <string>
#include <vector>

// When the gas at the sensor changes, as given on the command line: steps
// such as "0@0,5000@30,0@150", each a concentration in the raw units of the
// module's range, from that many seconds after the start.
namespace sim {

struct GasStep {
    double concentration = 0;  // raw range units, 0 or more
    double atSeconds = 0;      // from the start, rising from step to step
};

using GasSchedule = std::vector<GasStep>;

struct ParsedSchedule {
    GasSchedule steps;
    std::string error;  // empty when the text is sound
};
ParsedSchedule parseGasSchedule(const std::string& text);

}  // namespace sim
