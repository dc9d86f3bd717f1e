#pragma once

#include "record/line_record.h"
#include "serial/comm_port.h"

// The window's port with the record listening in: everything goes to the
// real port unchanged, and every frame it takes and every reply read from it
// is also told to the record. The window talks to this instead of the port,
// so what it sends and shows stays exactly what it was.
class RecordingPort : public CommPort {
public:
    RecordingPort(CommPort& port, LineRecord& record) : port_(port), record_(record) {}

    bool setCommPort(std::int16_t number) override { return port_.setCommPort(number); }
    std::int16_t commPort() const override { return port_.commPort(); }
    bool setSettings(const std::string& settings) override { return port_.setSettings(settings); }
    std::string settings() const override { return port_.settings(); }
    bool portOpen() const override { return port_.portOpen(); }
    bool open() override { return port_.open(); }
    void close() override { port_.close(); }
    void discardInput() override { port_.discardInput(); }
    void setRThreshold(std::int16_t bytes) override { port_.setRThreshold(bytes); }
    std::int16_t rThreshold() const override { return port_.rThreshold(); }
    std::int16_t commEvent() const override { return port_.commEvent(); }
    void setOnComm(std::function<void()> handler) override { port_.setOnComm(std::move(handler)); }

    // Only a frame the port took went out on the line.
    bool output(std::span<const std::uint8_t> bytes) override {
        const bool written = port_.output(bytes);
        if (written) {
            record_.frameWritten(bytes);
        }
        return written;
    }

    std::vector<std::uint8_t> input() override {
        std::vector<std::uint8_t> bytes = port_.input();
        record_.replyTaken(bytes);
        return bytes;
    }

private:
    CommPort& port_;
    LineRecord& record_;
};
