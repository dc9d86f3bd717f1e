#include "modbus/request_frames.h"

#include "modbus/crc16.h"

namespace {

Frame closedFrame(std::uint8_t station, std::uint8_t function, std::uint16_t reg,
                  std::uint16_t quantity) {
    Frame frame{station,
                function,
                static_cast<std::uint8_t>(reg >> 8),
                static_cast<std::uint8_t>(reg & 0xFF),
                static_cast<std::uint8_t>(quantity >> 8),
                static_cast<std::uint8_t>(quantity & 0xFF),
                0,
                0};
    Crc16(frame, 5, frame[6], frame[7]);
    return frame;
}

}  // namespace

Frame registerReadRequest(std::uint8_t station, std::uint8_t function, std::uint8_t start,
                          std::uint8_t count) {
    return closedFrame(station, function, start, count);
}

Frame parameterWriteRequest(int index, std::uint16_t value) {
    return closedFrame(kAnyStation, kWriteSingleRegister,
                       static_cast<std::uint16_t>(kFirstParameterRegister + index), value);
}

Frame addressReadRequest() {
    return closedFrame(kAnyStation, kReadHoldingRegisters, 0x0000, 1);
}

Frame addressChangeRequest(std::uint8_t current, std::uint8_t next) {
    return closedFrame(current, kWriteSingleRegister, kAddressRegister, next);
}
