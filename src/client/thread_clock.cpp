/*
 * Measures time in steady-clock microseconds, so deadlines must come from nowUs(), and lets wake()
 * end a sleep through a flag guarded by lock_.
 */
#include "client/thread_clock.h"

#include <chrono>

std::int64_t ThreadClock::nowUs() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ThreadClock::waitUntil(std::int64_t deadlineUs) {
    const std::chrono::steady_clock::time_point deadline{std::chrono::microseconds(deadlineUs)};
    std::unique_lock held(lock_);
    // The predicate ignores spurious wakeups and sees a flag set before the wait began.
    woken_.wait_until(held, deadline, [this] { return wakePending_; });
    // Wakes are not counted: several before this point end just one wait.
    wakePending_ = false;
}

void ThreadClock::wake() {
    {
        const std::lock_guard held(lock_);
        wakePending_ = true;
    }
    woken_.notify_one();
}
