/*
 * Judges a reply by working out its length from its first three bytes, then testing CRC, station,
 * function and refusal in that order. The public functions share one check and differ only in
 * whether the reply may be a write's echo.
 */
#include "modbus/reply_verdict.h"

#include <cstddef>

#include "modbus/crc16.h"
#include "modbus/protocol.h"

std::string_view verdictName(ReplyVerdict verdict) {
    switch (verdict) {
        case ReplyVerdict::Accepted:
            return "accepted";
        case ReplyVerdict::Incomplete:
            return "incomplete";
        case ReplyVerdict::BadCrc:
            return "bad-crc";
        case ReplyVerdict::Exception:
            return "exception";
        case ReplyVerdict::OtherStation:
            return "other-station";
        case ReplyVerdict::OtherFunction:
            return "other-function";
    }
    return "unknown";
}

// A request to station 250 can be answered under the module's own address, so the whole range is
// accepted then.
bool isFromRequestedStation(const Frame& request, std::uint8_t station) {
    return request[0] == kAnyStation ? station >= kFirstStation && station <= kAnyStation
                                     : station == request[0];
}

namespace {

// The exception bit is tested first, since a refusal is five bytes long even when it answers a
// write. Otherwise a byte count of 2 gives 5 + 2 = 7 bytes.
std::size_t wholeLength(std::span<const std::uint8_t, 3> header, bool writeEcho) {
    if ((header[1] & kExceptionBit) != 0) {
        return kExceptionReplyBytes;
    }
    return writeEcho ? std::size_t{kWriteEchoBytes} : 5 + std::size_t(header[2]);
}

bool isWrite(const Frame& request) {
    return request[1] == kWriteSingleRegister;
}

ReplyCheck check(const Frame& request, std::span<const std::uint8_t> reply, bool writeEcho) {
    // The length can't be told from fewer than three bytes, and first<3>() below requires them.
    if (reply.size() < 3) {
        return {ReplyVerdict::Incomplete};
    }
    const bool refusal = (reply[1] & kExceptionBit) != 0;
    const std::size_t whole = wholeLength(reply.first<3>(), writeEcho);
    if (reply.size() < whole) {
        return {ReplyVerdict::Incomplete};
    }
    if (!endsWithCrc(reply.first(whole))) {
        return {ReplyVerdict::BadCrc};
    }
    if (!isFromRequestedStation(request, reply[0])) {
        return {ReplyVerdict::OtherStation};
    }
    // The exception bit is masked off, so a refusal must also name the function asked: 0x83
    // matches a request with function 3.
    if ((reply[1] & ~kExceptionBit) != request[1]) {
        return {ReplyVerdict::OtherFunction};
    }
    if (refusal) {
        return {ReplyVerdict::Exception, reply[2]};
    }
    return {ReplyVerdict::Accepted};
}

}  // namespace

ReplyCheck checkReply(const Frame& request, std::span<const std::uint8_t> reply) {
    return check(request, reply, isWrite(request));
}

std::size_t replyLength(const Frame& request, std::span<const std::uint8_t, 3> header) {
    return wholeLength(header, isWrite(request));
}

ReplyCheck checkRegisterReply(const Frame& request, std::span<const std::uint8_t> reply) {
    // Even for function 6, the third byte is taken as a byte count here.
    return check(request, reply, false);
}
