#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "client/line_clock.h"

// The module client's clock on Qt: a monotonic timer, and a wait that runs a
// local event loop (so the port's events, a progress dialog and its 取消 keep
// being served) until a one-shot timer fires or wake() ends it.
class QtLineClock : public LineClock {
public:
    QtLineClock();

    std::int64_t nowUs() const override;
    void waitUntil(std::int64_t deadlineUs) override;
    void wake() override;

private:
    QElapsedTimer elapsed_;
    QEventLoop* waiting_ = nullptr;  // the loop of the wait in progress
};
