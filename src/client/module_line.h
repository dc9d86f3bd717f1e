#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/result.h"
#include "client/line_access.h"
#include "client/line_clock.h"
#include "modbus/frame.h"
#include "serial/comm_port.h"

// The line to the module: one request at a time over a CommPort, each held
// until its answer arrives or its time is up.
//
// While it works the line owns the port's events: the constructor installs
// its own OnComm handler and reads what arrives with input(). Between
// requests the receive threshold is 1, so that every byte heard moves the
// silence on; while a reply is awaited it is the bytes still missing before
// the reply can be judged (first the five of the shortest reply, then the
// rest of the length its first bytes announce), so that a reply wakes the
// line twice, not once a byte. Whoever lent it the port puts their own
// handler and threshold back once done with it, before the line is
// destroyed.
class ModuleLine : public LineAccess {
public:
    ModuleLine(CommPort& port, LineClock& clock);
    // Takes its handler off the port, and the port's receive threshold back
    // to none: nothing may call the line once it is gone.
    ~ModuleLine() override;
    ModuleLine(const ModuleLine&) = delete;
    ModuleLine& operator=(const ModuleLine&) = delete;

    Exchange transact(const Frame& request, const Patience& with) override;
    using LineAccess::transact;

    // The rate the port's settings name, and a new one for the port.
    std::optional<int> rate() const;
    Result<void> setRate(int baud);

    // Bytes that came for no request: before a request went out, while none
    // was outstanding, or after its answer. They are never an answer.
    std::int64_t strayBytes() const { return strayBytes_; }

    // Told after every attempt, with how it ended: for whoever keeps account
    // of the line's traffic beside the client (the window's record).
    std::function<void(const Exchange&)> onAttempt;

private:
    Exchange attempt(const Frame& request, int baud, std::int64_t turnaroundUs);
    void awaitSilence(int baud);
    void receive();
    void awaitRestOf(const Frame& request);

    CommPort& port_;
    LineClock& clock_;
    std::vector<std::uint8_t> received_;
    const Frame* awaited_ = nullptr;  // the request whose reply is being received
    std::int64_t lastByteUs_ = 0;
    std::int64_t strayBytes_ = 0;
};
