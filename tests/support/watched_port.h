#pragma once

#include <time.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "serial/comm_port.h"

// Microseconds on CLOCK_MONOTONIC: the clock gasbench-sim stamps its trace
// with, so times taken in the window's process and in the module's compare.
inline std::uint64_t monotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000ULL + std::uint64_t(now.tv_nsec) / 1000;
}

// Stands between the window and its real serial component: passes every call
// on unchanged and tells the watcher, with the time, what went out, what came
// in and when the window's handler of each event has returned (its values
// are then in Form and on screen).
class WatchedPort : public CommPort {
public:
    std::function<void(std::span<const std::uint8_t> frame, std::uint64_t us)> written;
    std::function<void(const std::vector<std::uint8_t>& bytes, std::uint64_t us)> read;
    std::function<void(std::int16_t event, std::uint64_t us)> handled;

    // The port everything goes to; set before the window is made.
    void passTo(CommPort& port) { port_ = &port; }

    bool setCommPort(std::int16_t number) override { return port_->setCommPort(number); }
    std::int16_t commPort() const override { return port_->commPort(); }
    bool setSettings(const std::string& settings) override { return port_->setSettings(settings); }
    std::string settings() const override { return port_->settings(); }
    bool portOpen() const override { return port_->portOpen(); }
    bool open() override { return port_->open(); }
    void close() override { port_->close(); }
    void discardInput() override { port_->discardInput(); }
    void setRThreshold(std::int16_t bytes) override { port_->setRThreshold(bytes); }
    std::int16_t rThreshold() const override { return port_->rThreshold(); }
    std::int16_t commEvent() const override { return port_->commEvent(); }

    // The time is taken before the write: a reply to the frame cannot come
    // earlier, whereas after it the writer may have been kept off the
    // processor for as long as the whole reply takes.
    bool output(std::span<const std::uint8_t> bytes) override {
        const std::uint64_t us = monotonicUs();
        const bool sent = port_->output(bytes);
        if (sent && written) {
            written(bytes, us);
        }
        return sent;
    }

    std::vector<std::uint8_t> input() override {
        std::vector<std::uint8_t> bytes = port_->input();
        if (read) {
            read(bytes, monotonicUs());
        }
        return bytes;
    }

    void setOnComm(std::function<void()> handler) override {
        if (!handler) {
            port_->setOnComm(nullptr);
            return;
        }
        port_->setOnComm([this, handler = std::move(handler)] {
            const std::int16_t event = port_->commEvent();
            handler();
            if (handled) {
                handled(event, monotonicUs());
            }
        });
    }

private:
    CommPort* port_ = nullptr;
};
