#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "measure/wall_clock.h"
#include "modbus/reply_verdict.h"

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
    // How the window judged it; nothing when it answered no request that
    // decodes a reply. Only an accepted reply was taken in.
    std::optional<ReplyCheck> check;
    bool decoded() const { return check && check->accepted(); }
    // For a register reply: the value fields and the unit as the window shows
    // them after the reply.
    bool registerReply = false;
    std::array<std::string, 10> values;
    bool reachesConcentration = false;  // its first register went to the concentration field
    std::string unit;
};
