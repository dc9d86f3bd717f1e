#pragma once

#include <array>
#include <cstdint>

// One Modbus RTU request as it goes on the wire: station, function, register
// (high, low), quantity or value (high, low), CRC-16 (low-order byte first).
using Frame = std::array<std::uint8_t, 8>;
