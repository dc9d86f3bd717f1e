#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

// Where the record takes its time from: the system clock in the program, a
// clock the test moves by hand in tests, so every time in a test is exact.
using WallTime = std::chrono::system_clock::time_point;
using WallClock = std::function<WallTime()>;

// Milliseconds since 1970, the record's unit of time.
inline std::int64_t epochMs(WallTime t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
