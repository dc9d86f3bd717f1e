#pragma once

#include <cstdint>

#include "modbus/frame.h"
#include "modbus/protocol.h"

// Every request the tool sends, each closed with its CRC-16: the main
// window's handlers and the module client compose their frames here and
// nowhere else. The values are already converted and checked by the caller.

// The eight bytes of a request: station, function, register, value (or
// count), CRC.
Frame requestFrame(std::uint8_t station, std::uint8_t function, std::uint16_t reg,
                   std::uint16_t value);

// Read `count` holding registers from `start` (function code as typed, normally 3).
Frame registerReadRequest(std::uint8_t station, std::uint8_t function, std::uint16_t start,
                          std::uint16_t count);

// Write `value` into register `reg` of `station`.
Frame registerWriteRequest(std::uint8_t station, std::uint16_t reg, std::uint16_t value);

// Write calibration parameter `index` (0 to 7) into its register, at station 250.
Frame parameterWriteRequest(int index, std::uint16_t value);

// Read register 0 of whoever answers to station 250; the reply names its address.
Frame addressReadRequest();

// Give the module at `current` the station address `next`.
Frame addressChangeRequest(std::uint8_t current, std::uint8_t next);

// Switch coil `coil` of `station` on (kCoilOn) or off (kCoilOff).
Frame coilWriteRequest(std::uint8_t station, std::uint16_t coil, bool on);

// Read `count` coils (1 to kMaxCoilReadCount) of `station` from `first`.
Frame coilReadRequest(std::uint8_t station, std::uint16_t first, std::uint16_t count);

// The register and the value (or count) a request carries.
std::uint16_t requestRegister(const Frame& request);
std::uint16_t requestValue(const Frame& request);

// Whether the request is an address change, answered in its own layout.
bool isAddressChange(const Frame& request);

// Whether the request reads registers or coils (functions 3 and 1): answered
// by a byte count and that many bytes of data.
bool isRead(const Frame& request);

// The bytes of data after the count in the reply to a read: two a register,
// one for every eight coils.
int replyDataBytes(const Frame& read);

// The bytes of the reply the module sends when it does what was asked.
int expectedReplyBytes(const Frame& request);
