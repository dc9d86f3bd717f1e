#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "serial/comm_port.h"

// The window's port, which a tool lends for a while. Everything the window
// does goes to the port unchanged; the event handler the window installs is
// also kept here, so that after a loan, when the borrower had a handler and a
// receive threshold of its own on the port, the window's are put back.
class LendablePort : public CommPort {
public:
    explicit LendablePort(CommPort& port) : port_(port) {}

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
    bool output(std::span<const std::uint8_t> bytes) override { return port_.output(bytes); }
    std::vector<std::uint8_t> input() override { return port_.input(); }
    std::int16_t commEvent() const override { return port_.commEvent(); }

    // The window's handler: on the port at once, or when the loan ends.
    void setOnComm(std::function<void()> handler) override;

    // The port for the borrower, who installs its own handler and threshold
    // on it. Until giveBack() the port's events go to the borrower alone.
    CommPort& lend();
    // The window's handler and threshold back on the port.
    void giveBack();
    bool lent() const { return lent_; }

private:
    CommPort& port_;
    std::function<void()> ownersHandler_;
    std::int16_t ownersThreshold_ = 0;
    bool lent_ = false;
};
