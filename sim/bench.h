#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/module.h"
#include "sim/options.h"

// The modules of a simulated bench as the options describe them. A bench of
// one module is that module exactly as given. On a bench of several, each
// module draws a seed of its own from --seed, its line's port and its
// station, and from that seed a sensor that lies a little apart from the one
// given, as sensors of one batch do: so the modules read differently, and
// the same --seed gives the same bench again.
namespace sim {

// How far apart the sensors of a bench of several modules lie, either way of
// the one given: the zero in millivolts, the sensitivity and the time
// constant as a share of theirs.
inline constexpr double kZeroSpreadMv = 5;
inline constexpr double kGainSpread = 0.05;
inline constexpr double kTauSpread = 0.25;

// The settings of each module of `options.lines[line]`, in the order of its
// stations.
std::vector<Settings> lineModules(const Options& options, std::size_t line);

// The settings of a module put on `options.lines[line]` at `station` while
// the bench runs, the `repeat`-th module of the line that has been at that
// station (those it started with count): drawn as one of a bench of several,
// and without the faults that --no-reply-from and --late-from give the
// modules a line starts with.
Settings pluggedModule(const Options& options, std::size_t line, std::uint8_t station, int repeat);

}  // namespace sim
