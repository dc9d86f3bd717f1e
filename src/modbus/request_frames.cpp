/*
 * Builds the eight-byte requests and reads their fields back. The builders all end in
 * requestFrame, which lays out the bytes high-order first and closes them with the CRC. The
 * readers at the end work from the finished frame alone, so the expected reply length follows from
 * the request without any other state.
 */
#include "modbus/request_frames.h"

#include "modbus/crc16.h"

Frame requestFrame(std::uint8_t station, std::uint8_t function, std::uint16_t reg,
                   std::uint16_t value) {
    Frame frame{station,
                function,
                static_cast<std::uint8_t>(reg >> 8),
                static_cast<std::uint8_t>(reg & 0xFF),
                static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value & 0xFF),
                0,
                0};
    // Index 5 is the last byte covered, so the two CRC places are left out of their own sum. Crc16
    // gives the low-order byte first, which puts it in frame[6].
    Crc16(frame, 5, frame[6], frame[7]);
    return frame;
}

Frame registerReadRequest(std::uint8_t station, std::uint8_t function, std::uint16_t start,
                          std::uint16_t count) {
    return requestFrame(station, function, start, count);
}

Frame registerWriteRequest(std::uint8_t station, std::uint16_t reg, std::uint16_t value) {
    return requestFrame(station, kWriteSingleRegister, reg, value);
}

Frame parameterWriteRequest(int index, std::uint16_t value) {
    // Index 0 goes to register 0x0A01 and index 7 to 0x0A08; the index is not checked here.
    return registerWriteRequest(kAnyStation,
                                static_cast<std::uint16_t>(kFirstParameterRegister + index), value);
}

Frame addressReadRequest() {
    return registerReadRequest(kAnyStation, kReadHoldingRegisters, kConcentrationRegister, 1);
}

// The new address ends up in the frame's byte 5, where changedAddress looks for it when the module
// already answers from there.
Frame addressChangeRequest(std::uint8_t current, std::uint8_t next) {
    return registerWriteRequest(current, kAddressRegister, next);
}

Frame coilWriteRequest(std::uint8_t station, std::uint16_t coil, bool on) {
    return requestFrame(station, kWriteSingleCoil, coil, on ? kCoilOn : kCoilOff);
}

Frame coilReadRequest(std::uint8_t station, std::uint16_t first, std::uint16_t count) {
    return requestFrame(station, kReadCoils, first, count);
}

std::uint16_t requestRegister(const Frame& request) {
    return static_cast<std::uint16_t>(request[2] << 8 | request[3]);
}

std::uint16_t requestValue(const Frame& request) {
    return static_cast<std::uint16_t>(request[4] << 8 | request[5]);
}

bool isAddressChange(const Frame& request) {
    return request[1] == kWriteSingleRegister && requestRegister(request) == kAddressRegister;
}

bool isRead(const Frame& request) {
    return request[1] == kReadHoldingRegisters || request[1] == kReadCoils;
}

// Ten coils take (10 + 7) / 8 = 2 bytes, ten registers 20. A function other than kReadCoils is
// counted as registers.
int replyDataBytes(const Frame& read) {
    const int count = requestValue(read);
    return read[1] == kReadCoils ? coilReadReplyBytes(count) - 5 : readReplyBytes(count) - 5;
}

int expectedReplyBytes(const Frame& request) {
    if (isRead(request)) {
        return 5 + replyDataBytes(request);
    }
    // An address change is also a function 6 write, so it has to be told apart by its register:
    // its reply is six bytes, not the eight of an echo.
    return isAddressChange(request) ? kAddressChangeReplyBytes : kWriteEchoBytes;
}
