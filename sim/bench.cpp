/*
 * Derives the settings of each simulated module by copying the shared ones and overwriting what
 * differs. On a bench of several, a module's place is hashed into its own seed, which shifts the
 * sensor's zero, gain and time constant. Modules present at the start then get the faults listed
 * for their station; one plugged in later gets the drawing alone.
 */
#include "sim/bench.h"

#include <algorithm>
#include <utility>

#include "sim/split_mix.h"

namespace sim {

namespace {

// A number in [-1, 1) from `seed` and a salt, so that each quantity drawn
// from one module's seed is drawn independently of the others.
double spread(std::uint64_t seed, std::uint64_t salt) {
    return 2 * unitInterval(splitMix(seed ^ salt)) - 1;
}

// Port, station and repeat fill separate bits: port 3, station 17, repeat 0 packs to 0x31100. A
// repeat above 255 would spill into the station's bits.
std::uint64_t moduleSeed(std::uint64_t seed, int port, std::uint8_t station, int repeat) {
    const auto where =
        std::uint64_t(port) << 16 | std::uint64_t(station) << 8 | std::uint64_t(repeat);
    return splitMix(seed ^ splitMix(0x5B3E'4C00'0000'0000ULL ^ where));
}

// One module of a bench of several, drawn from its seed.
Settings drawnModule(const Options& options, const LineOptions& line, std::uint8_t station,
                     int repeat) {
    Settings settings = options.settings;
    settings.address = station;
    settings.baud = line.baud;
    settings.seed = moduleSeed(options.settings.seed, line.port, station, repeat);
    if (options.settings.sensor) {
        SensorModel sensor = *options.settings.sensor;
        // The module's own seed must be set by now. A spread of 0.5 adds 2.5 mV here and
        // multiplies the gain by 1.025.
        sensor.zeroErrorMv += kZeroSpreadMv * spread(settings.seed, 1);
        sensor.gainFactor *= 1 + kGainSpread * spread(settings.seed, 2);
        sensor.tauFactor *= 1 + kTauSpread * spread(settings.seed, 3);
        settings.sensor = std::move(sensor);
    }
    return settings;
}

}  // namespace

std::vector<Settings> lineModules(const Options& options, std::size_t line) {
    const LineOptions& given = options.lines.at(line);
    const bool alone = options.moduleCount() == 1;
    std::vector<Settings> modules;
    for (std::size_t i = 0; i < given.stations.size(); ++i) {
        const std::uint8_t station = given.stations[i];
        // Counts earlier modules at the same station, so stations 4, 4 get repeats 0 and 1.
        const auto repeat =
            int(std::count(given.stations.begin(), given.stations.begin() + long(i), station));
        Settings settings = options.settings;
        settings.address = station;
        settings.baud = given.baud;
        if (!alone) {
            settings = drawnModule(options, given, station, repeat);
        }
        if (std::find(given.silent.begin(), given.silent.end(), station) != given.silent.end()) {
            settings.faults.noReply = 1;
        }
        // With two entries for one station, the last sets the delay.
        for (const LineOptions::Late& late : given.late) {
            if (late.station == station) {
                settings.faults.late = 1;
                settings.faults.lateMs = late.ms;
            }
        }
        modules.push_back(std::move(settings));
    }
    return modules;
}

Settings pluggedModule(const Options& options, std::size_t line, std::uint8_t station, int repeat) {
    return drawnModule(options, options.lines.at(line), station, repeat);
}

}  // namespace sim
