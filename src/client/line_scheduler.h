#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "client/line_access.h"
#include "client/line_clock.h"

// One line that modules on threads of their own share (a bench's runs, each
// module's procedure a thread of straight-line code). Their requests wait in
// one queue, in the order they came, and the thread that owns the line's
// port takes them one at a time over its ModuleLine, which keeps the silent
// interval between them: the reads and writes of every module of the line
// interleave, one transaction on the line at a time, while each caller waits
// for its own exchange.
class LineScheduler {
public:
    // `wakeOwner` makes the owner's thread call serve() soon; it is called
    // on the thread that queued a request.
    explicit LineScheduler(std::function<void()> wakeOwner) : wakeOwner_(std::move(wakeOwner)) {}
    LineScheduler(const LineScheduler&) = delete;
    LineScheduler& operator=(const LineScheduler&) = delete;

    // On a caller's thread: queues the request and waits on `clock`, the
    // caller's own, until its exchange is done.
    Exchange transact(const Frame& request, const Patience& with, LineClock& clock);

    // On the owner's thread: takes the queued requests over `line` one at a
    // time until none is left. Called again from inside a wait of the line,
    // it returns at once: the call under way takes what came meanwhile.
    void serve(LineAccess& line);

private:
    struct Request {
        Frame frame;
        Patience patience;
        LineClock& caller;
        Exchange exchange;
        bool done = false;
    };

    std::function<void()> wakeOwner_;
    std::mutex lock_;
    std::deque<Request*> queue_;  // each lives on its caller's stack until done
    bool serving_ = false;        // the owner's thread's alone
};

// A module client's way onto a shared line from the module's own thread.
class QueuedLine : public LineAccess {
public:
    // `clock`: the caller's thread's, waited on for each exchange; the
    // line's thread wakes it when the exchange is done, so its wake() must
    // be safe from another thread (ThreadClock).
    QueuedLine(LineScheduler& scheduler, LineClock& clock) : scheduler_(scheduler), clock_(clock) {}

    Exchange transact(const Frame& request, const Patience& with) override {
        return scheduler_.transact(request, with, clock_);
    }
    using LineAccess::transact;

private:
    LineScheduler& scheduler_;
    LineClock& clock_;
};
