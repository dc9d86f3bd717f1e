#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "modbus/frame.h"

namespace sim {

// Time, in microseconds, that `bytes` take on a line at `baud` (8N1: ten bits
// a byte).
std::uint64_t lineTimeUs(std::size_t bytes, int baud);

// Cuts the bytes heard on the line into 8-byte requests. A silence of three
// and a half characters ends a frame: whatever part of a frame came before it
// is dropped, so a broken request never swallows the start of the next one.
class RequestFramer {
public:
    explicit RequestFramer(int baud);

    // Bytes heard at `nowUs`; returns every request they complete.
    std::vector<Frame> add(std::span<const std::uint8_t> bytes, std::uint64_t nowUs);

    // Drops a partial frame whose silence has run out by `nowUs`.
    void expire(std::uint64_t nowUs);

    // When the partial frame held now runs out, if there is one.
    std::optional<std::uint64_t> deadlineUs() const;

    std::size_t pending() const { return count_; }
    std::uint64_t silenceUs() const { return silenceUs_; }

private:
    std::uint64_t silenceUs_;
    Frame frame_{};
    std::size_t count_ = 0;
    std::uint64_t lastUs_ = 0;
};

}  // namespace sim
