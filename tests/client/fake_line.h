#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "client/line_clock.h"
#include "client/line_timing.h"
#include "serial/comm_port.h"
#include "serial/line_settings.h"

// A serial line on a fake clock, for the module client: a CommPort whose
// bytes arrive at the times a real line would carry them, and a LineClock
// whose waits jump to the next byte or to the deadline. What answers the
// requests is up to the test (`respond`).
class FakeLine : public CommPort, public LineClock {
public:
    // Bytes sent in answer to a request, starting `delayUs` after the
    // request's last byte, one character time apart.
    struct Reply {
        std::vector<std::uint8_t> bytes;
        std::int64_t delayUs = 0;
    };
    struct Written {
        std::int64_t atUs;
        std::vector<std::uint8_t> bytes;
        int baud;
    };

    // Given a request and the line's rate, what comes back.
    std::function<std::vector<Reply>(const std::vector<std::uint8_t>&, int)> respond;

    std::vector<Written> written;
    int waits = 0;

    // Bytes that arrive unasked, one character time apart, the last at `endUs`.
    void carry(std::vector<std::uint8_t> bytes, std::int64_t endUs) {
        const int baud = lineRate();
        const auto count = static_cast<int>(bytes.size());
        for (int k = 0; k < count; ++k) {
            arrivals_.emplace(endUs - lineTimeUs(count - 1 - k, baud), bytes[std::size_t(k)]);
        }
    }

    // Lets time pass as a user's pause would, with every byte due delivered.
    void passUntil(std::int64_t atUs) {
        while (now_ < atUs) {
            waitUntil(atUs);
        }
    }

    // The device goes away at `atUs`: the port closes and raises its event.
    void loseDeviceAt(std::int64_t atUs) { lossAtUs_ = atUs; }

    // CommPort
    bool setCommPort(std::int16_t number) override {
        port_ = number;
        return true;
    }
    std::int16_t commPort() const override { return port_; }
    bool setSettings(const std::string& settings) override {
        if (!rateOfSettings(settings)) {
            return false;
        }
        settings_ = settings;
        return true;
    }
    std::string settings() const override { return settings_; }
    bool portOpen() const override { return open_; }
    bool open() override { return open_ = true; }
    void close() override { open_ = false; }
    void discardInput() override { buffer_.clear(); }
    void setRThreshold(std::int16_t bytes) override { threshold_ = bytes; }
    std::int16_t rThreshold() const override { return threshold_; }
    bool output(std::span<const std::uint8_t> bytes) override {
        if (!open_) {
            return false;
        }
        const int baud = lineRate();
        std::vector<std::uint8_t> request(bytes.begin(), bytes.end());
        written.push_back({now_, request, baud});
        if (!respond) {
            return true;
        }
        // A reply follows the request on the line: its k-th byte ends where
        // request and reply up to it end.
        const auto sent = static_cast<int>(request.size());
        for (const Reply& reply : respond(request, baud)) {
            for (std::size_t k = 0; k < reply.bytes.size(); ++k) {
                arrivals_.emplace(now_ + reply.delayUs + lineTimeUs(sent + int(k) + 1, baud),
                                  reply.bytes[k]);
            }
        }
        return true;
    }
    std::vector<std::uint8_t> input() override {
        std::vector<std::uint8_t> bytes;
        bytes.swap(buffer_);
        return bytes;
    }
    std::int16_t commEvent() const override { return event_; }
    void setOnComm(std::function<void()> handler) override { onComm_ = std::move(handler); }

    // LineClock
    std::int64_t nowUs() const override { return now_; }
    void waitUntil(std::int64_t deadlineUs) override {
        ++waits;
        woken_ = false;
        while (!woken_ && now_ < deadlineUs) {
            const bool byteDue = !arrivals_.empty() && arrivals_.begin()->first <= deadlineUs;
            const bool lossDue = open_ && lossAtUs_ >= 0 && lossAtUs_ <= deadlineUs &&
                                 (!byteDue || lossAtUs_ <= arrivals_.begin()->first);
            if (lossDue) {
                now_ = std::max(now_, lossAtUs_);
                open_ = false;
                raise(CommEvent::DeviceLost);
            } else if (byteDue) {
                const auto [at, byte] = *arrivals_.begin();
                arrivals_.erase(arrivals_.begin());
                now_ = std::max(now_, at);
                if (open_) {
                    arrive(byte);
                }
            } else {
                now_ = deadlineUs;
            }
        }
    }
    void wake() override { woken_ = true; }

private:
    int lineRate() const { return rateOfSettings(settings_).value_or(9600); }

    // Buffered; one receive event when the buffer reaches the threshold.
    void arrive(std::uint8_t byte) {
        const bool below = threshold_ <= 0 || buffer_.size() < std::size_t(threshold_);
        buffer_.push_back(byte);
        if (below && threshold_ > 0 && buffer_.size() >= std::size_t(threshold_)) {
            raise(CommEvent::Receive);
        }
    }
    void raise(std::int16_t kind) {
        event_ = kind;
        if (onComm_) {
            onComm_();
        }
    }

    std::int64_t now_ = 1'000'000;
    std::multimap<std::int64_t, std::uint8_t> arrivals_;
    std::int64_t lossAtUs_ = -1;
    bool woken_ = false;
    std::int16_t port_ = 1;
    std::string settings_ = "9600,N,8,1";
    bool open_ = true;
    std::int16_t threshold_ = 0;
    std::int16_t event_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::function<void()> onComm_;
};
