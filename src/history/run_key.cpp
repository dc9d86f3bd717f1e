/*
 * Makes the random keys that name runs and the UTC texts that date them.
 */
#include "history/run_key.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>

std::string newRunKey() {
    std::random_device random;
    std::array<std::uint8_t, 16> bytes{};
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(random() & 0xFFu);
    }
    // The mask keeps the low four bits and sets the high four: 0xA7 becomes 0x47.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0Fu) | 0x40u);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3Fu) | 0x80u);  // the RFC 4122 variant
    std::string key;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            key += '-';
        }
        std::array<char, 3> hex{};
        // Two digits with a leading zero, so 0x0A gives "0a" and the key is 36 characters long;
        // the third char holds the null.
        std::snprintf(hex.data(), hex.size(), "%02x", bytes[i]);
        key += hex.data();
    }
    return key;
}

std::string utcText(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm parts{};
    // gmtime_r fills the caller's own tm, not a shared one.
    gmtime_r(&seconds, &parts);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text.data();
}
