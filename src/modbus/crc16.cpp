#include "modbus/crc16.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

// The CRC of every byte value, so that a byte costs one look-up instead of
// eight shifts: a reply's CRC is checked on every poll.
constexpr std::array<std::uint16_t, 256> kByteCrc = [] {
    std::array<std::uint16_t, 256> table{};
    for (std::size_t value = 0; value < table.size(); ++value) {
        auto crc = static_cast<std::uint16_t>(value);
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = crc & 1U;
            crc >>= 1;
            if (carry) {
                crc ^= 0xA001;
            }
        }
        table[value] = crc;
    }
    return table;
}();

}  // namespace

std::uint16_t crc16Modbus(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kByteCrc[(crc ^ byte) & 0xFF]);
    }
    return crc;
}

void appendCrc(std::vector<std::uint8_t>& frame) {
    const std::uint16_t crc = crc16Modbus(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

bool endsWithCrc(std::span<const std::uint8_t> frame) {
    if (frame.size() < 3) {
        return false;
    }
    const std::uint16_t crc = crc16Modbus(frame.first(frame.size() - 2));
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

void Crc16(const Frame& cmdstring, int j, std::uint8_t& HiByte, std::uint8_t& LoByte) {
    // Indexes past the frame's end are not there to cover; a negative j covers nothing.
    const auto count = static_cast<std::size_t>(std::clamp(j + 1, 0, int(cmdstring.size())));
    const std::uint16_t crc = crc16Modbus(std::span(cmdstring).first(count));
    HiByte = static_cast<std::uint8_t>(crc & 0xFF);
    LoByte = static_cast<std::uint8_t>(crc >> 8);
}
