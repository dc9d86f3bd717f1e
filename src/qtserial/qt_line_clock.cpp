#include "qtserial/qt_line_clock.h"

#include <chrono>

QtLineClock::QtLineClock() {
    elapsed_.start();
}

std::int64_t QtLineClock::nowUs() const {
    return elapsed_.nsecsElapsed() / 1000;
}

void QtLineClock::waitUntil(std::int64_t deadlineUs) {
    const std::int64_t leftUs = deadlineUs - nowUs();
    if (leftUs <= 0) {
        return;
    }
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Rounded up: a wait that ends a little early would send the next
    // request into the silence the line still needs.
    deadline.start(std::chrono::milliseconds((leftUs + 999) / 1000));
    QEventLoop* outer = waiting_;
    waiting_ = &loop;
    loop.exec();
    waiting_ = outer;
}

void QtLineClock::wake() {
    if (waiting_ != nullptr) {
        waiting_->quit();
    }
}
