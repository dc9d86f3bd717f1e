/*
 * Spells bytes as hex text for showing requests and replies. FormatHex is the one place a byte
 * becomes digits: 0xFA splits into 15 and 10, giving "FA".
 */
#include "modbus/hex_text.h"

std::string FormatHex(std::uint8_t bb) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return {digits[bb >> 4], digits[bb & 0x0F]};
}

std::string frameHexText(const Frame& frame) {
    std::string text;
    text.reserve(frame.size() * 3);
    for (std::uint8_t byte : frame) {
        text += FormatHex(byte);
        text += ' ';
    }
    return text;
}

std::string replyHexText(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::uint8_t byte : bytes) {
        text += ' ';
        text += FormatHex(byte);
    }
    return text;
}
