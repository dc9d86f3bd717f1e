#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "serial/comm_port.h"

// A CommPort for core tests: records what the window does to it, can refuse
// to open or to take a port number, and delivers bytes and events on demand.
class FakeCommPort : public CommPort {
public:
    // Test knobs.
    bool openFails = false;         // open() fails (no such port, or held by another program)
    std::int16_t highestPort = 25;  // setCommPort refuses numbers above this
    std::vector<std::vector<std::uint8_t>> written;  // every frame passed to output()
    std::vector<std::string> calls;  // "open", "close", "discard", "threshold 6", "output", "port
                                     // 3", "settings 9600,N,8,1"

    bool setCommPort(std::int16_t number) override {
        calls.push_back("port " + std::to_string(number));
        if (number < 1 || number > highestPort) {
            return false;
        }
        port_ = number;
        return true;
    }
    std::int16_t commPort() const override { return port_; }

    bool setSettings(const std::string& settings) override {
        calls.push_back("settings " + settings);
        settings_ = settings;
        return true;
    }
    std::string settings() const override { return settings_; }

    bool portOpen() const override { return open_; }
    bool open() override {
        calls.push_back("open");
        if (open_ || openFails) {
            return false;
        }
        open_ = true;
        ++opens;
        return true;
    }
    void close() override {
        calls.push_back("close");
        open_ = false;
    }

    void discardInput() override {
        calls.push_back("discard");
        buffer_.clear();
    }

    void setRThreshold(std::int16_t bytes) override {
        calls.push_back("threshold " + std::to_string(bytes));
        threshold_ = bytes;
    }
    std::int16_t rThreshold() const override { return threshold_; }

    bool output(std::span<const std::uint8_t> bytes) override {
        calls.push_back("output");
        if (!open_) {
            return false;
        }
        written.emplace_back(bytes.begin(), bytes.end());
        return true;
    }

    std::vector<std::uint8_t> input() override {
        std::vector<std::uint8_t> bytes;
        bytes.swap(buffer_);
        return bytes;
    }

    std::int16_t commEvent() const override { return event_; }
    void setOnComm(std::function<void()> handler) override { onComm_ = std::move(handler); }

    // Bytes arrive on the line: buffered, and one receive event is raised when
    // they reach the threshold, as the real component does.
    void deliver(std::vector<std::uint8_t> bytes) {
        const bool below = threshold_ <= 0 || buffer_.size() < std::size_t(threshold_);
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        if (below && threshold_ > 0 && buffer_.size() >= std::size_t(threshold_)) {
            raise(CommEvent::Receive);
        }
    }

    // Raise an event of any kind, with whatever is buffered.
    void raise(std::int16_t kind) {
        event_ = kind;
        if (onComm_) {
            onComm_();
        }
    }

    std::vector<std::uint8_t>& buffer() { return buffer_; }
    int opens = 0;

private:
    std::int16_t port_ = 1;
    std::string settings_ = "9600,N,8,1";
    bool open_ = false;
    std::int16_t threshold_ = 0;
    std::int16_t event_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::function<void()> onComm_;
};
