#include "client/line_timing.h"

#include <charconv>

namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;

std::int64_t bitTimeUs(std::int64_t bits, int baud) {
    return (bits * kMicrosecondsPerSecond + baud - 1) / baud;
}

}  // namespace

std::int64_t lineTimeUs(int bytes, int baud) {
    return bitTimeUs(std::int64_t{bytes} * kBitsPerCharacter, baud);
}

std::int64_t silentIntervalUs(int baud) {
    // 3.5 characters are 35 bits.
    return bitTimeUs(std::int64_t{kBitsPerCharacter} * 7 / 2, baud);
}

std::int64_t replyTimeoutUs(int requestBytes, int replyBytes, int baud, std::int64_t turnaroundUs) {
    return lineTimeUs(requestBytes + replyBytes, baud) + turnaroundUs;
}

std::optional<int> rateOfSettings(std::string_view settings) {
    const auto comma = settings.find(',');
    const std::string_view digits = settings.substr(0, comma);
    int baud = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), baud);
    if (error != std::errc{} || end != digits.data() + digits.size() || baud <= 0) {
        return std::nullopt;
    }
    return baud;
}

std::string settingsOfRate(int baud) {
    return std::to_string(baud) + ",N,8,1";
}
