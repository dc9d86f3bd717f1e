/*
 * Turns a step's parameter changes and its trace into compact strings and back. Parameters become
 * decimal text with one comma-separated slot each; every trace point becomes eight bytes, two
 * integers put and read by the same pair of helpers. Each reader undoes its writer and gives
 * nothing when the slots or the length do not fit.
 */
#include "history/step_encoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Rounds to the nearest integer and clamps before the cast, because casting a double beyond the
// 32-bit range is undefined: 3e9 is kept as 2147483647. The low byte goes first whatever the
// machine's own order, so 1500 becomes DC 05 00 00.
void putInt32(std::string& bytes, double value) {
    const double rounded = std::round(value);
    const auto clamped = static_cast<std::int32_t>(
        std::clamp(rounded, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                   static_cast<double>(std::numeric_limits<std::int32_t>::max())));
    const auto bits = static_cast<std::uint32_t>(clamped);
    for (int shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>((bits >> shift) & 0xFFu);
    }
}

std::int32_t int32At(const std::string& bytes, std::size_t at) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Without the step through unsigned char, a byte such as 0xDC would be sign-extended where
        // char is signed and would set all the higher bits.
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return static_cast<std::int32_t>(bits);
}

}  // namespace

std::optional<std::string> parametersText(const ParameterChanges& values) {
    bool any = false;
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        if (values[i]) {
            text += std::to_string(*values[i]);
            any = true;
        }
    }
    return any ? std::optional(text) : std::nullopt;
}

std::optional<ParameterChanges> parametersFromText(const std::string& text) {
    ParameterChanges values{};
    std::size_t slot = 0;
    std::size_t start = 0;
    while (true) {
        const auto end = std::min(text.find(',', start), text.size());
        // Checked before the slot is filled, so a ninth slot is refused rather than written past
        // the array.
        if (slot >= values.size()) {
            return std::nullopt;
        }
        if (end > start) {
            std::uint16_t value = 0;
            const auto [ptr, error] =
                std::from_chars(text.data() + start, text.data() + end, value);
            // The number must fill its slot: "12x" stops early and 70000 overflows 16 bits, and
            // either rejects the whole text.
            if (error != std::errc{} || ptr != text.data() + end) {
                return std::nullopt;
            }
            values[slot] = value;
        }
        ++slot;
        if (end == text.size()) {
            break;
        }
        start = end + 1;
    }
    // Too few slots are refused as well, so an empty text, which counts as one empty slot, gives
    // nothing.
    return slot == values.size() ? std::optional(values) : std::nullopt;
}

std::string traceBytes(const std::vector<TracePoint>& trace) {
    std::string bytes;
    bytes.reserve(trace.size() * 8);
    for (const auto& point : trace) {
        putInt32(bytes, point.seconds * 1000);
        putInt32(bytes, point.concentration * 100);
    }
    return bytes;
}

std::optional<std::vector<TracePoint>> traceFromBytes(const std::string& bytes) {
    if (bytes.size() % 8 != 0) {
        return std::nullopt;
    }
    std::vector<TracePoint> trace;
    trace.reserve(bytes.size() / 8);
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
        trace.push_back({int32At(bytes, at) / 1000.0, int32At(bytes, at + 4) / 100.0});
    }
    return trace;
}
