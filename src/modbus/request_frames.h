#pragma once

#include <cstdint>

#include "modbus/frame.h"
#include "modbus/protocol.h"

// The four requests the tool sends, each closed with its CRC-16. The values
// are already converted and checked by the handler that sends them.

// Read `count` holding registers from `start` (function code as typed, normally 3).
Frame registerReadRequest(std::uint8_t station, std::uint8_t function, std::uint8_t start,
                          std::uint8_t count);

// Write calibration parameter `index` (0 to 7) into its register.
Frame parameterWriteRequest(int index, std::uint16_t value);

// Read register 0 of whoever answers to station 250; the reply names its address.
Frame addressReadRequest();

// Give the module at `current` the station address `next`.
Frame addressChangeRequest(std::uint8_t current, std::uint8_t next);
