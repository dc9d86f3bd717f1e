#include "client/line_scheduler.h"

namespace {

// How long a caller sleeps between looks at its exchange when nothing wakes
// it: only a bound, each exchange wakes its caller when done.
constexpr std::int64_t kLookAgainUs = 1'000'000;

}  // namespace

Exchange LineScheduler::transact(const Frame& request, const Patience& with, LineClock& clock) {
    Request queued{request, with, clock, {}, false};
    {
        const std::lock_guard held(lock_);
        queue_.push_back(&queued);
    }
    wakeOwner_();
    for (;;) {
        {
            const std::lock_guard held(lock_);
            if (queued.done) {
                return std::move(queued.exchange);
            }
        }
        clock.waitUntil(clock.nowUs() + kLookAgainUs);
    }
}

void LineScheduler::serve(LineAccess& line) {
    if (serving_) {
        return;
    }
    serving_ = true;
    for (;;) {
        Request* next = nullptr;
        {
            const std::lock_guard held(lock_);
            if (queue_.empty()) {
                break;
            }
            next = queue_.front();
            queue_.pop_front();
        }
        Exchange exchange = line.transact(next->frame, next->patience);
        const std::lock_guard held(lock_);
        next->exchange = std::move(exchange);
        next->done = true;
        // Woken under the lock: the caller cannot see its exchange done, and
        // go with its clock, before the wake is through.
        next->caller.wake();
    }
    serving_ = false;
}
