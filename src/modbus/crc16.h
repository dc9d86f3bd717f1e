#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "modbus/frame.h"

// CRC-16/MODBUS (reflected polynomial 0xA001, initial value 0xFFFF, no final XOR).
std::uint16_t crc16Modbus(std::span<const std::uint8_t> bytes);

// Closes a frame with the CRC of its bytes, low-order byte first.
void appendCrc(std::vector<std::uint8_t>& frame);

// Whether the bytes end with the CRC of the bytes before it (at least three
// bytes: one covered, two of CRC).
bool endsWithCrc(std::span<const std::uint8_t> frame);

// The window's checksum procedure: the CRC of cmdstring[0..j] with its
// low-order byte left in HiByte (sent first) and its high-order byte in LoByte
// (sent last). cmdstring is only read.
void Crc16(const Frame& cmdstring, int j, std::uint8_t& HiByte, std::uint8_t& LoByte);
