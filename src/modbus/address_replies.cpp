#include "modbus/address_replies.h"

#include <cstddef>

#include "modbus/crc16.h"
#include "modbus/protocol.h"

namespace {

bool isStationAddress(std::uint8_t address) {
    return address >= kFirstStation && address <= kAnyStation;
}

// The address at `at` of a reply `whole` bytes long. The receive threshold
// can raise the event before the last bytes are in: the CRC is checked when
// they are, and the station, function and address always. An address outside
// 1 to 250 is never a module's: taking 0 would send the next read to every
// module on the bus, so such a reply counts as another station's.
AddressReply addressAt(const Frame& request, std::span<const std::uint8_t> reply, std::size_t at,
                       std::size_t whole, bool fromStation) {
    if (reply.size() <= at || reply.size() < 2) {
        return {{ReplyVerdict::Incomplete}, {}};
    }
    if ((reply[1] & kExceptionBit) != 0) {
        return {{ReplyVerdict::Exception, reply.size() > 2 ? reply[2] : std::uint8_t(0)}, {}};
    }
    if (reply[1] != request[1]) {
        return {{ReplyVerdict::OtherFunction}, {}};
    }
    if (!fromStation || !isStationAddress(reply[at])) {
        return {{ReplyVerdict::OtherStation}, {}};
    }
    if (reply.size() >= whole && !endsWithCrc(reply.first(whole))) {
        return {{ReplyVerdict::BadCrc}, {}};
    }
    return {{ReplyVerdict::Accepted}, reply[at]};
}

}  // namespace

AddressReply changedAddress(const Frame& request, std::span<const std::uint8_t> reply) {
    // The module may answer from the address it had or from the one it has
    // taken since.
    const bool fromStation = !reply.empty() && (reply[0] == request[0] || reply[0] == request[5]);
    return addressAt(request, reply, 3, std::size_t{kAddressChangeReplyBytes}, fromStation);
}

AddressReply reportedAddress(const Frame& request, std::span<const std::uint8_t> reply) {
    // A read of n registers is answered in 5 + 2n bytes, a write by its echo.
    const std::size_t whole = request[1] == kReadHoldingRegisters
                                  ? std::size_t(readReplyBytes(request[4] << 8 | request[5]))
                                  : std::size_t(kWriteEchoBytes);
    return addressAt(request, reply, 0, whole,
                     !reply.empty() && isFromRequestedStation(request, reply[0]));
}
