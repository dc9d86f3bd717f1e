#pragma once

#include <cstdint>
#include <span>

#include "modbus/frame.h"

// CRC-16/MODBUS (reflected polynomial 0xA001, initial value 0xFFFF, no final XOR).
std::uint16_t crc16Modbus(std::span<const std::uint8_t> bytes);

// The window's checksum procedure: the CRC of cmdstring[0..j] with its
// low-order byte left in HiByte (sent first) and its high-order byte in LoByte
// (sent last). cmdstring is only read.
void Crc16(const Frame& cmdstring, int j, std::uint8_t& HiByte, std::uint8_t& LoByte);
