#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "client/line_clock.h"

// The clock of a thread that has no events of its own, only what other
// threads tell it (a module's run on a shared line: its exchange is done, its
// gas step has come, the run is cancelled): a wait sleeps until its deadline
// or until wake(), which any thread may call. A wake with no wait in
// progress ends the next wait at once, so one told between the caller's look
// at what it waits for and its wait is not lost.
class ThreadClock : public LineClock {
public:
    std::int64_t nowUs() const override;
    void waitUntil(std::int64_t deadlineUs) override;
    void wake() override;

private:
    std::mutex lock_;
    std::condition_variable woken_;
    bool wakePending_ = false;
};
