#include "qt/main_window/handler_runner.h"

#include "handlers/polling.h"
#include "handlers/reply_handler.h"

void HandlerRunner::run(const Handler& handler) {
    busy_ = true;
    handler(w_);
    busy_ = false;
    if (ended_) {
        ended_();
    }
    if (eventsHeld_) {
        eventsHeld_ = false;
        if (hold_) {
            hold_(false);
        }
    }
    if (waitingEvents_ > 0) {
        later_([this] { runWaitingEvents(); });
    }
}

void HandlerRunner::serialEvent() {
    if (busy_) {
        // Raised while another handler runs: handled as soon as that one ends.
        ++waitingEvents_;
        return;
    }
    run(handleReply);
}

void HandlerRunner::runWaitingEvents() {
    while (waitingEvents_ > 0 && !busy_) {
        --waitingEvents_;
        run(handleReply);
    }
}

void HandlerRunner::tick() {
    if (busy_) {
        return;  // a tick that falls due while a message box is open is dropped
    }
    run(pollTick);
}

void HandlerRunner::holdEvents() {
    if (!eventsHeld_) {
        eventsHeld_ = true;
        if (hold_) {
            hold_(true);
        }
    }
}
