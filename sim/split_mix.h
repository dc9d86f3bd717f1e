#pragma once

#include <cstdint>

namespace sim {

// SplitMix64: turns a seed and a moment into well-spread bits, so that noise
// that is a function of (seed, time) needs no generator state and a reading
// can be asked for again with the same answer.
constexpr std::uint64_t splitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// The top 53 bits of `bits` as a number in [0, 1).
constexpr double unitInterval(std::uint64_t bits) {
    return double(bits >> 11) * 0x1.0p-53;
}

}  // namespace sim
