#pragma once

#include <chrono>

#include "measure/wall_clock.h"

// A clock the test moves by hand, starting at a fixed moment.
struct FakeClock {
    WallTime now = WallTime(std::chrono::milliseconds(1'700'000'000'000));

    WallClock clock() {
        return [this] { return now; };
    }
    void advance(std::chrono::microseconds by) { now += by; }
    std::int64_t ms() const { return epochMs(now); }
};
