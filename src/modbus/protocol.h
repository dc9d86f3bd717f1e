#pragma once

#include <cstdint>

// The Modbus RTU facts this tool and the module share, each written once.

// Function codes: the module's registers, and the coils of a relay board
// (the valves of a bench's gas).
inline constexpr std::uint8_t kReadCoils = 1;
inline constexpr std::uint8_t kReadHoldingRegisters = 3;
inline constexpr std::uint8_t kWriteSingleCoil = 5;
inline constexpr std::uint8_t kWriteSingleRegister = 6;

// The only two values a write of one coil may carry.
inline constexpr std::uint16_t kCoilOn = 0xFF00;
inline constexpr std::uint16_t kCoilOff = 0x0000;

// Set on the function code of a reply that refuses the request; the byte after
// it is one of the exception codes.
inline constexpr std::uint8_t kExceptionBit = 0x80;

enum class ExceptionCode : std::uint8_t {
    IllegalFunction = 0x01,
    IllegalDataAddress = 0x02,
    IllegalDataValue = 0x03,
    DeviceFailure = 0x04,
};

// Station addresses a module can have. Every module also answers to station
// 250, whoever is on the bus, whatever its own address.
inline constexpr std::uint8_t kFirstStation = 1;
inline constexpr std::uint8_t kAnyStation = 250;
// The last address of a device of its own: Modbus keeps 248 and up for other
// uses, so the modules sharing a line are at 1 to 247.
inline constexpr std::uint8_t kLastDeviceStation = 247;

// The module's registers: ten read from 0 (concentration, output voltage,
// then the eight calibration parameters), the parameters written at
// 0x0A01 to 0x0A08, the station address written at 0x0B00.
inline constexpr std::uint16_t kConcentrationRegister = 0;
inline constexpr std::uint16_t kVoltageRegister = 1;
inline constexpr int kReadableRegisters = 10;
inline constexpr int kParameterCount = 8;
inline constexpr std::uint16_t kFirstParameterRegister = 0x0A01;
inline constexpr std::uint16_t kAddressRegister = 0x0B00;

// The most registers, and the most coils, one read may ask for.
inline constexpr int kMaxReadCount = 125;
inline constexpr int kMaxCoilReadCount = 2000;

// Bytes of the replies: a read of n registers, a read of n coils (eight to a
// byte, the first coil in the low-order bit), a write's echo, an exception.
constexpr int readReplyBytes(int registers) {
    return 5 + 2 * registers;
}
constexpr int coilReadReplyBytes(int coils) {
    return 5 + (coils + 7) / 8;
}
inline constexpr int kWriteEchoBytes = 8;
inline constexpr int kExceptionReplyBytes = 5;
// The module answers an address change with its station, the function, the
// register's high byte and the new address, closed by the CRC: not the echo
// it sends for the other writes.
inline constexpr int kAddressChangeReplyBytes = 6;
