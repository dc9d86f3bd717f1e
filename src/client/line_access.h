#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/answer_check.h"
#include "modbus/frame.h"

// How long to wait for a module and how often to ask again.
struct Patience {
    std::int64_t turnaroundUs = 100'000;  // from the request's end to the reply's start
    int retries = 2;                      // further attempts after the first
};

// What came of one request after its attempts.
struct Exchange {
    Outcome outcome = Outcome::NotSent;  // of the last attempt
    std::uint8_t exceptionCode = 0;      // with Outcome::Exception
    std::vector<std::uint8_t> reply;     // with Outcome::Answered: the reply, CRC included
    int attempts = 0;

    bool answered() const { return outcome == Outcome::Answered; }
    // Why it was not answered: the last attempt's outcome, after how many.
    Failure failure() const;
};

// Where a module client's requests go: the line itself, on the thread that
// owns its port (ModuleLine), or a line that another thread owns and shares
// among several modules, one request at a time (QueuedLine).
class LineAccess {
public:
    virtual ~LineAccess() = default;

    // Sends the request and waits for its answer, asking again after
    // anything but an answer or a refusal (a module that refused will
    // refuse again).
    virtual Exchange transact(const Frame& request, const Patience& with) = 0;
    Exchange transact(const Frame& request) { return transact(request, patience); }

    Patience patience;
};
