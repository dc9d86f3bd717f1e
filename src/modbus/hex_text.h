#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "modbus/frame.h"

// Two uppercase hex digits, high digit first: 0 -> "00", 250 -> "FA".
std::string FormatHex(std::uint8_t bb);

// A request as shown in txtCommand: each byte's two digits followed by one
// blank, the last blank included (24 characters).
std::string frameHexText(const Frame& frame);

// A reply as shown in txtState: one blank before each byte's two digits.
std::string replyHexText(std::span<const std::uint8_t> bytes);
