/*
 * Turns counts of characters into microseconds at a given rate, in whole numbers rounded up so
 * that no wait falls short.
 */
#include "client/line_timing.h"

namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;

// baud must be above zero; 80 bits at 9600 come to 8334, not 8333.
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
