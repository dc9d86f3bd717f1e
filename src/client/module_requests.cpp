/*
 * Builds the eight-byte requests from a single layout and reads their fields back to tell which
 * reply to expect. The named builders only choose station, function, register and value; request()
 * packs them and adds the CRC.
 */
#include "client/module_requests.h"

#include "modbus/crc16.h"
#include "modbus/protocol.h"

namespace {

Frame request(std::uint8_t station, std::uint8_t function, std::uint16_t reg, std::uint16_t value) {
    Frame frame{station,
                function,
                static_cast<std::uint8_t>(reg >> 8),
                static_cast<std::uint8_t>(reg & 0xFF),
                static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value & 0xFF),
                0,
                0};
    // The CRC covers the first six bytes and goes low byte first, unlike the register and the
    // value: 300 is packed as 1, 44.
    const std::uint16_t crc = crc16Modbus(std::span(frame).first(6));
    frame[6] = static_cast<std::uint8_t>(crc & 0xFF);
    frame[7] = static_cast<std::uint8_t>(crc >> 8);
    return frame;
}

}  // namespace

Frame registerRead(std::uint8_t station, std::uint16_t first, std::uint16_t count) {
    return request(station, kReadHoldingRegisters, first, count);
}

Frame registerWrite(std::uint8_t station, std::uint16_t reg, std::uint16_t value) {
    return request(station, kWriteSingleRegister, reg, value);
}

Frame addressRead() {
    return registerRead(kAnyStation, kConcentrationRegister, 1);
}

Frame addressChange(std::uint8_t current, std::uint8_t next) {
    return registerWrite(current, kAddressRegister, next);
}

std::uint16_t requestRegister(const Frame& request) {
    return static_cast<std::uint16_t>(request[2] << 8 | request[3]);
}

std::uint16_t requestValue(const Frame& request) {
    return static_cast<std::uint16_t>(request[4] << 8 | request[5]);
}

// The function is tested too, since a read can name the same register.
bool isAddressChange(const Frame& request) {
    return request[1] == kWriteSingleRegister && requestRegister(request) == kAddressRegister;
}

int expectedReplyBytes(const Frame& request) {
    // Only for a read does the reply's length depend on the value field, which then is a count.
    if (request[1] == kReadHoldingRegisters) {
        return readReplyBytes(requestValue(request));
    }
    return isAddressChange(request) ? kAddressChangeReplyBytes : kWriteEchoBytes;
}
