#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "record/wall_clock.h"

// What the record is told: every request written and every reply handled.

enum class RequestKind {
    RegisterRead,
    ParameterWrite,
    AddressRead,
    AddressChange,
};

struct RequestEvent {
    WallTime at;
    std::uint8_t station = 0;
    RequestKind kind = RequestKind::RegisterRead;
    std::vector<std::uint8_t> bytes;
};

struct ReplyEvent {
    WallTime at;                                   // when the window had handled it
    RequestKind kind = RequestKind::RegisterRead;  // the request it was decoded for
    std::vector<std::uint8_t> bytes;
    bool decoded = false;  // the window took it in (green light); else it refused it
    // For a register reply: the value fields and the unit as the window shows
    // them after the reply.
    bool registerReply = false;
    std::array<std::string, 10> values;
    bool reachesConcentration = false;  // its first register went to the concentration field
    std::string unit;
};
