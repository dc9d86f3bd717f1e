#include "sim/request_framer.h"

namespace sim {

std::uint64_t lineTimeUs(std::size_t bytes, int baud) {
    return baud > 0
               ? std::uint64_t{bytes} * std::uint64_t{10'000'000} / static_cast<std::uint64_t>(baud)
               : 0;
}

RequestFramer::RequestFramer(int baud)
    // Above 19200 baud the gap is held at 1.75 ms, as Modbus RTU masters
    // expect; below, three and a half characters at the line's speed.
    : silenceUs_(baud > 19200 ? 1750 : (lineTimeUs(35, baud) + 9) / 10) {}

std::vector<Frame> RequestFramer::add(std::span<const std::uint8_t> bytes, std::uint64_t nowUs) {
    expire(nowUs);
    std::vector<Frame> frames;
    for (std::uint8_t byte : bytes) {
        frame_[count_++] = byte;
        if (count_ == frame_.size()) {
            frames.push_back(frame_);
            count_ = 0;
        }
    }
    lastUs_ = nowUs;
    return frames;
}

void RequestFramer::expire(std::uint64_t nowUs) {
    if (count_ > 0 && nowUs > lastUs_ && nowUs - lastUs_ > silenceUs_) {
        count_ = 0;
    }
}

std::optional<std::uint64_t> RequestFramer::deadlineUs() const {
    if (count_ == 0) {
        return std::nullopt;
    }
    return lastUs_ + silenceUs_;
}

}  // namespace sim
