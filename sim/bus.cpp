#include "sim/bus.h"

#include <algorithm>
#include <utility>

#include "modbus/crc16.h"

namespace sim {

namespace {

// What a busy module keeps of what it hears: as much as a pseudo-terminal
// buffers, so that one module alone on its line hears what it always has.
constexpr std::size_t kMostWaiting = 512;

}  // namespace

Bus::Bus(std::vector<Module> modules, int baud, std::uint64_t startUs)
    : modules_(std::move(modules)),
      listeners_(modules_.size()),
      framer_(baud),
      byteUs_(lineTimeUs(1, baud)),
      startUs_(startUs) {}

void Bus::hear(std::span<const std::uint8_t> bytes, std::uint64_t nowUs, int lineBaud) {
    for (const Frame& frame : framer_.add(bytes, nowUs)) {
        for (std::size_t i = 0; i < modules_.size(); ++i) {
            Listener& listener = listeners_[i];
            if (!listener.talking) {
                offer(i, {frame, lineBaud}, nowUs);
            } else if (listener.waiting.size() < kMostWaiting) {
                listener.waiting.push_back({frame, lineBaud});
            }
        }
    }
}

void Bus::plug(Module module) {
    modules_.push_back(std::move(module));
    listeners_.emplace_back();
}

void Bus::offer(std::size_t module, const Heard& heard, std::uint64_t nowUs) {
    const std::uint8_t station = modules_[module].address();
    auto reply = modules_[module].answer(heard.frame, heard.lineBaud, (nowUs - startUs_) / 1000);
    if (!reply || reply->bytes.empty()) {
        return;
    }
    const std::uint64_t startUs = nowUs + kTurnaroundUs + std::uint64_t(reply->delayMs) * 1000;
    talks_.push_back({{module, station, heard.frame, std::move(reply->bytes), 0}, startUs});
    listeners_[module].talking = true;
}

std::uint64_t Bus::dueUs(const Talk& talk) const {
    // A byte is there when its last bit has been on the line.
    return talk.startUs + (talk.next + 1) * byteUs_;
}

std::uint64_t Bus::nextByte(std::vector<std::size_t>& talks) const {
    std::uint64_t first = dueUs(talks_.front());
    for (const Talk& talk : talks_) {
        first = std::min(first, dueUs(talk));
    }
    // Bytes less than a character apart overlap on the line: the master
    // receives one byte of them, once the last of them is whole.
    std::uint64_t due = first;
    for (std::size_t i = 0; i < talks_.size(); ++i) {
        if (dueUs(talks_[i]) < first + byteUs_) {
            talks.push_back(i);
            due = std::max(due, dueUs(talks_[i]));
        }
    }
    return due;
}

std::optional<std::uint64_t> Bus::deadlineUs() const {
    std::optional<std::uint64_t> deadline;
    if (const auto silence = framer_.deadlineUs()) {
        deadline = *silence + 1;  // the first moment it has run out
    }
    if (!talks_.empty()) {
        std::vector<std::size_t> talks;
        const std::uint64_t due = nextByte(talks);
        deadline = deadline ? std::min(*deadline, due) : due;
    }
    return deadline;
}

std::optional<std::uint8_t> Bus::take(std::uint64_t nowUs) {
    framer_.expire(nowUs);
    if (talks_.empty()) {
        return std::nullopt;
    }
    std::vector<std::size_t> talks;
    const std::uint64_t due = nextByte(talks);
    if (nowUs < due) {
        return std::nullopt;
    }
    std::uint8_t byte = 0;
    for (const std::size_t i : talks) {
        Talk& talk = talks_[i];
        byte |= talk.reply.bytes[talk.next++];
    }

    // A silence of a character and a half ends what the master takes as one
    // frame.
    if (burst_.empty() || due > lastDueUs_ + byteUs_ * 5 / 2) {
        burst_.clear();
        collided_ = false;
    }
    lastDueUs_ = due;
    collided_ = collided_ || talks.size() > 1;
    burst_.push_back(byte);
    // The modules' clocks are never quite together, so replies that collide
    // never add up to a frame that checks, however alike they are.
    if (collided_ && endsWithCrc(burst_)) {
        burst_.back() ^= 0x01;
        byte = burst_.back();
    }

    std::vector<std::size_t> done;
    for (const std::size_t i : talks) {
        Talk& talk = talks_[i];
        if (talk.next == talk.reply.bytes.size()) {
            talk.reply.lastByteUs = nowUs;
            done.push_back(talk.reply.module);
            sent_.push_back(talk.reply);
        }
    }
    std::erase_if(talks_, [](const Talk& talk) { return talk.next == talk.reply.bytes.size(); });
    // A module that has said its last byte hears what waited for it, as
    // heard now.
    for (const std::size_t module : done) {
        Listener& listener = listeners_[module];
        listener.talking = false;
        while (!listener.talking && !listener.waiting.empty()) {
            const Heard heard = listener.waiting.front();
            listener.waiting.pop_front();
            offer(module, heard, nowUs);
        }
    }
    return byte;
}

std::vector<SentReply> Bus::takeSent() {
    return std::exchange(sent_, {});
}

}  // namespace sim
