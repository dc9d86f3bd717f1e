#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "bench/bench_file.h"
#include "client/line_access.h"
#include "client/line_clock.h"

// A switch of the bench's gas once the board has confirmed it: at `atUs` on
// the line's clock, `channel` open and every other closed, or (no channel)
// every channel closed.
struct ValveSwitch {
    std::int64_t atUs = 0;
    std::optional<std::string> channel;

    bool operator==(const ValveSwitch&) const = default;
};

// The relay board of the bench's valves, on the line of its port: the line
// itself, or its scheduler, through which the modules of that line share it
// one transaction at a time. One channel is open at a time: an opening
// closes every other channel first, and each state is confirmed by a read of
// the board's coils before the next request goes out. Fails as the module
// client does, with what was asked and how the board answered; a failure
// leaves the valves as the board holds them, which the next closeAll() puts
// right.
class ValveBoard {
public:
    ValveBoard(LineAccess& line, LineClock& clock, GasValves valves);

    // Closes every other channel, confirms it, opens `channel` and confirms
    // it open with every other closed.
    Result<void> open(std::string_view channel);

    // Closes every channel and confirms it.
    Result<void> closeAll();

    // Told of every switch confirmed, for the run's log.
    std::function<void(const ValveSwitch&)> onSwitch;

private:
    Result<void> write(const GasChannel& channel, bool on);
    Result<void> confirm(const GasChannel* open);

    LineAccess& line_;
    LineClock& clock_;
    GasValves valves_;
    std::uint16_t coilsToRead_ = 0;  // from coil 0 to the last channel's
};
