#pragma once

#include <atomic>
#include <thread>

#include "client/line_scheduler.h"
#include "client/thread_clock.h"

// A line's thread as a test runs it: it sleeps on its clock until a caller's
// request wakes it, then serves whatever waits over `line`, until it goes.
class ServingThread {
public:
    explicit ServingThread(LineAccess& line)
        : scheduler_([this] { clock_.wake(); }), thread_([this, &line] {
              while (!stopped_) {
                  scheduler_.serve(line);
                  clock_.waitUntil(clock_.nowUs() + 60'000'000);
              }
          }) {}
    ~ServingThread() {
        stopped_ = true;
        clock_.wake();
        thread_.join();
    }
    ServingThread(const ServingThread&) = delete;
    ServingThread& operator=(const ServingThread&) = delete;

    LineScheduler& scheduler() { return scheduler_; }

private:
    ThreadClock clock_;
    std::atomic<bool> stopped_ = false;
    LineScheduler scheduler_;
    std::thread thread_;
};
