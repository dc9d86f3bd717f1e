#pragma once

#include <cstdint>

#include "modbus/frame.h"

// The requests the client sends, each closed with its CRC.

// Read `count` holding registers from `first`.
Frame registerRead(std::uint8_t station, std::uint16_t first, std::uint16_t count);

// Write `value` into register `reg`.
Frame registerWrite(std::uint8_t station, std::uint16_t reg, std::uint16_t value);

// Read one register of whoever answers to station 250: the reply names its station.
Frame addressRead();

// Give the module at `current` the station address `next`.
Frame addressChange(std::uint8_t current, std::uint8_t next);

// The register and the value (or count) a request carries.
std::uint16_t requestRegister(const Frame& request);
std::uint16_t requestValue(const Frame& request);

// The module answers an address change with its station, the function, the
// register's high byte and the new address, closed by the CRC: not the echo
// it sends for the other writes.
inline constexpr int kAddressChangeReplyBytes = 6;

// Whether the request is an address change, answered in that layout.
bool isAddressChange(const Frame& request);

// The bytes of the reply the module sends when it does what was asked.
int expectedReplyBytes(const Frame& request);
