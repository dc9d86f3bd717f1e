#pragma once

#include <cstdint>

// The time and the waiting the module client needs from its platform. The
// client is synchronous: an operation is straight-line code that sends a
// request and waits here for its answer, while the platform keeps delivering
// events (the port's OnComm among them) to their handlers.
class LineClock {
public:
    virtual ~LineClock() = default;

    // A monotonic time in microseconds.
    virtual std::int64_t nowUs() const = 0;

    // Let events in until the time reaches deadlineUs or wake() is called,
    // whichever comes first. Returns at once when the deadline has passed.
    virtual void waitUntil(std::int64_t deadlineUs) = 0;

    // Ends the wait in progress early; called from an event handler. Callers
    // check what they wait for after every return, so a wake with no wait in
    // progress may be forgotten, or end the next wait at once.
    virtual void wake() = 0;
};
