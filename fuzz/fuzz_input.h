#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A fuzz input read from the front: single bytes, and byte strings and texts
// that carry their length in their first byte. Past the end every byte reads
// as 0 and every string as empty, so any input is a whole run.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    std::vector<std::uint8_t> bytes() {
        std::size_t length = byte();
        if (length > size_ - at_) {
            length = size_ - at_;
        }
        std::vector<std::uint8_t> result(data_ + at_, data_ + at_ + length);
        at_ += length;
        return result;
    }

    std::string text() {
        const std::vector<std::uint8_t> raw = bytes();
        return std::string(raw.begin(), raw.end());
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};
