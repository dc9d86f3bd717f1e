#pragma once

#include <functional>
#include <utility>

#include "client/line_clock.h"

// The line's clock, looking for a stop asked from outside (Ctrl+C, SIGTERM,
// SIGHUP on the command line; a bench's run cancelled) after every wait: a
// long job that waits here hears of it at once, in the middle of a
// transaction too, and once only, so that the job's own clean-up (writing
// the values found back) then waits undisturbed. The stop is asked on the
// waiting thread, so `interrupted` may read what another thread sets.
class InterruptibleClock : public LineClock {
public:
    InterruptibleClock(LineClock& clock, std::function<bool()> interrupted)
        : clock_(clock), interrupted_(std::move(interrupted)) {}

    void setOnInterrupt(std::function<void()> onInterrupt) {
        onInterrupt_ = std::move(onInterrupt);
    }

    std::int64_t nowUs() const override { return clock_.nowUs(); }
    void waitUntil(std::int64_t deadlineUs) override {
        clock_.waitUntil(deadlineUs);
        if (!told_ && onInterrupt_ && interrupted_ && interrupted_()) {
            told_ = true;
            onInterrupt_();
        }
    }
    void wake() override { clock_.wake(); }

private:
    LineClock& clock_;
    std::function<bool()> interrupted_;
    std::function<void()> onInterrupt_;
    bool told_ = false;
};
