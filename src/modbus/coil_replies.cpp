/*
 * Unpacks the data of an accepted coil reply into one bool per coil asked for.
 */
#include "modbus/coil_replies.h"

#include <cstddef>

#include "modbus/protocol.h"
#include "modbus/reply_verdict.h"
#include "modbus/request_frames.h"

std::optional<std::vector<bool>> coilStates(const Frame& request,
                                            std::span<const std::uint8_t> reply) {
    // checkReply comes before reply[2] is read, because acceptance guarantees that the byte is
    // there.
    if (request[1] != kReadCoils || !checkReply(request, reply).accepted() ||
        reply[2] != replyDataBytes(request)) {
        return std::nullopt;
    }
    std::vector<bool> states(requestValue(request));
    for (std::size_t i = 0; i < states.size(); ++i) {
        // Coil 10 of the read, for instance, is bit 2 of reply[4].
        states[i] = (reply[3 + i / 8] >> (i % 8) & 1) != 0;
    }
    return states;
}
