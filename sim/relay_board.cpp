/*
 * Plays a Modbus relay board of 16 coils, at most one of them on at a time. A request is first
 * filtered and split into its fields, then handed to the coil read or the coil write, which builds
 * the reply. A write that really changes a coil also queues a timed switch, which stays queued
 * until the caller collects it.
 */
#include "sim/relay_board.h"

#include <algorithm>
#include <utility>

#include "modbus/crc16.h"

namespace sim {

RelayBoard::RelayBoard(std::uint8_t station, int baud, std::map<std::uint16_t, double> channels)
    : address_(station), baud_(baud), channels_(std::move(channels)) {}

std::optional<Reply> RelayBoard::answer(std::span<const std::uint8_t> request, int lineBaud,
                                        std::uint64_t nowMs) {
    // A board is no module: it answers its own station only, not 250.
    if (lineBaud != baud_ || request.size() != 8 || !endsWithCrc(request) ||
        request[0] != address_) {
        return std::nullopt;
    }
    const std::uint8_t function = request[1];
    // The high byte comes first: 0x00 0x0A is coil 10.
    const auto first = static_cast<std::uint16_t>(request[2] << 8 | request[3]);
    const auto value = static_cast<std::uint16_t>(request[4] << 8 | request[5]);
    Reply reply;
    if (function == kReadCoils) {
        reply.bytes = readCoils(first, value);
    } else if (function == kWriteSingleCoil) {
        reply.bytes = writeCoil(request, first, value, nowMs);
    } else {
        reply.bytes = exceptionReply(address_, function, ExceptionCode::IllegalFunction);
    }
    return reply;
}

std::vector<std::uint8_t> RelayBoard::readCoils(std::uint16_t first, int count) const {
    if (count < 1 || count > kMaxCoilReadCount) {
        return exceptionReply(address_, kReadCoils, ExceptionCode::IllegalDataValue);
    }
    // The sum is an int, so a high start address cannot wrap round. From coil 10, a count of 6
    // just fits and 7 is refused.
    if (first + count > kRelayCoils) {
        return exceptionReply(address_, kReadCoils, ExceptionCode::IllegalDataAddress);
    }
    // The 5 bytes taken off are address, function, byte count and CRC, which leaves the data
    // bytes: 2 for 10 coils.
    const auto bytes = static_cast<std::uint8_t>(coilReadReplyBytes(count) - 5);
    std::vector<std::uint8_t> reply{address_, kReadCoils, bytes};
    reply.resize(3 + std::size_t(bytes), 0);
    for (int i = 0; i < count; ++i) {
        if (coils_[std::size_t(first + i)]) {
            // Bits count from the first coil asked for, lowest bit first: in a read from coil 8,
            // coil 10 is bit 2 of the first data byte.
            reply[std::size_t(3 + i / 8)] |= static_cast<std::uint8_t>(1 << (i % 8));
        }
    }
    appendCrc(reply);
    return reply;
}

std::vector<std::uint8_t> RelayBoard::writeCoil(std::span<const std::uint8_t> request,
                                                std::uint16_t coil, std::uint16_t value,
                                                std::uint64_t nowMs) {
    if (coil >= kRelayCoils) {
        return exceptionReply(address_, kWriteSingleCoil, ExceptionCode::IllegalDataAddress);
    }
    if (value != kCoilOn && value != kCoilOff) {
        return exceptionReply(address_, kWriteSingleCoil, ExceptionCode::IllegalDataValue);
    }
    const bool on = value == kCoilOn;
    // With at most one coil on, the first found is the only one. If that is coil 3, switching 3 on
    // again is accepted, 5 on is refused, and 5 off is accepted without effect.
    const auto open = std::ranges::find(coils_, true);
    const bool another = open != coils_.end() && std::size_t(open - coils_.begin()) != coil;
    if (on && another) {
        return exceptionReply(address_, kWriteSingleCoil, ExceptionCode::IllegalDataValue);
    }
    // A repeated write is still echoed but queues nothing, so each queued entry is a real change.
    if (coils_[coil] != on) {
        coils_[coil] = on;
        const auto gas = channels_.find(coil);
        switches_.push_back(
            {nowMs, on && gas != channels_.end() ? std::optional(gas->second) : std::nullopt});
    }
    std::vector<std::uint8_t> echo(request.begin(), request.begin() + 6);
    appendCrc(echo);
    return echo;
}

std::vector<ValveSwitch> RelayBoard::takeSwitches() {
    // The exchange leaves the queue empty, so a switch is handed out once.
    return std::exchange(switches_, {});
}

}  // namespace sim
