#include "handlers/reply_answers.h"

#include <cstddef>

#include "modbus/crc16.h"
#include "modbus/request_frames.h"
#include "handlers/register_decoding.h"

namespace {

constexpr std::uint8_t kExceptionBit = 0x80;
constexpr std::uint8_t kReadRegisters = 3;
constexpr std::size_t kAddressChangeReplyBytes = 6;
constexpr std::size_t kWriteEchoBytes = 8;

bool isStationAddress(std::uint8_t address) {
    return address >= 1 && address <= kAnyStation;
}

// Whether the first `whole` bytes close with their CRC-16, low-order byte first.
bool closesWithCrc(std::span<const std::uint8_t> reply, std::size_t whole) {
    const std::uint16_t crc = crc16Modbus(reply.first(whole - 2));
    return reply[whole - 2] == (crc & 0xFF) && reply[whole - 1] == (crc >> 8);
}

// The address at `at` of a reply `whole` bytes long. The receive threshold
// can raise the event before the last bytes are in: the CRC is checked when
// they are, and the station, function and address always. An address outside
// 1 to 250 is never a module's: taking 0 would send the next read to every
// module on the bus.
std::optional<std::uint8_t> addressAt(const Frame& request, std::span<const std::uint8_t> reply,
                                      std::size_t at, std::size_t whole, bool fromStation) {
    if (reply.size() <= at || reply.size() < 2) {
        return std::nullopt;
    }
    if ((reply[1] & kExceptionBit) != 0 || reply[1] != request[1]) {
        return std::nullopt;
    }
    if (!fromStation || !isStationAddress(reply[at])) {
        return std::nullopt;
    }
    if (reply.size() >= whole && !closesWithCrc(reply, whole)) {
        return std::nullopt;
    }
    return reply[at];
}

}  // namespace

bool isFromRequestedStation(const Frame& request, std::uint8_t station) {
    return request[0] == kAnyStation ? isStationAddress(station) : station == request[0];
}

bool answersRegisterRead(const Frame& request, std::span<const std::uint8_t> reply) {
    return isWholeRegisterReply(reply) && reply[1] == request[1] &&
           isFromRequestedStation(request, reply[0]);
}

std::optional<std::uint8_t> changedAddress(const Frame& request,
                                           std::span<const std::uint8_t> reply) {
    // The module may answer from the address it had or from the one it has
    // taken since.
    const bool fromStation = !reply.empty() && (reply[0] == request[0] || reply[0] == request[5]);
    return addressAt(request, reply, 3, kAddressChangeReplyBytes, fromStation);
}

std::optional<std::uint8_t> reportedAddress(const Frame& request,
                                            std::span<const std::uint8_t> reply) {
    // A read of n registers is answered in 5 + 2n bytes, a write by its echo.
    const std::size_t whole = request[1] == kReadRegisters
                                  ? 5 + 2 * std::size_t(request[4] << 8 | request[5])
                                  : kWriteEchoBytes;
    return addressAt(request, reply, 0, whole,
                     !reply.empty() && isFromRequestedStation(request, reply[0]));
}
