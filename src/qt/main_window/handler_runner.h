#pragma once

#include <functional>
#include <utility>

#include "form/window.h"

// Runs the window's handlers one at a time. A handler that opens a message
// box runs the box's nested event loop, which would otherwise let a tick or a
// serial event start a second handler in the middle of the first: while a
// handler runs, ticks that fall due are dropped and serial events wait until
// it has ended, and once it has opened a box the port keeps its events back
// until then.
class HandlerRunner {
public:
    using Handler = std::function<void(Window&)>;
    // Runs a job once the event being handled now is over.
    using Later = std::function<void(std::function<void()>)>;

    // `ended` is told after every handler; it shows what the handler left in
    // Form. `later` brings the serial events that waited back on the event loop.
    HandlerRunner(Window& w, std::function<void()> ended, Later later)
        : w_(w), ended_(std::move(ended)), later_(std::move(later)) {}

    // How to make the port keep its events back (true) and let them go again.
    void setEventHold(std::function<void(bool)> hold) { hold_ = std::move(hold); }

    // Runs `handler` to its end, then tells `ended`.
    void run(const Handler& handler);
    // A serial event: the reply handler, now or once the running handler has ended.
    void serialEvent();
    // A tick of Timer2: one polling cycle, unless a handler is running.
    void tick();
    // The running handler opens a message box: the port holds its events
    // back until the handler has ended.
    void holdEvents();

    bool busy() const { return busy_; }

private:
    void runWaitingEvents();

    Window& w_;
    std::function<void()> ended_;
    Later later_;
    std::function<void(bool)> hold_;
    bool busy_ = false;        // a handler is running (it may have a box open)
    bool eventsHeld_ = false;  // the port keeps its events back until the handler ends
    int waitingEvents_ = 0;    // serial events raised while a handler ran
};
