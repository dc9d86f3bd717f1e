#pragma once

#include <QThread>

#include <future>
#include <memory>
#include <string>

#include "base/result.h"
#include "client/line_scheduler.h"

// One line of a bench lent to the modules' threads: its port opened on a
// thread of its own, where its ModuleLine lives and takes the requests the
// modules queue on its scheduler one at a time, until stopped.
class ServedLine {
public:
    ServedLine(std::string port, int baud);
    // Stops the line and waits for its thread.
    ~ServedLine();
    ServedLine(const ServedLine&) = delete;
    ServedLine& operator=(const ServedLine&) = delete;

    // Opens the port at the rate on the line's thread and starts serving:
    // why not, when it cannot (the line's thread then ends).
    Result<void> start();
    // From now on no request is taken; its thread ends.
    void stop();

    LineScheduler& scheduler() { return scheduler_; }
    const std::string& port() const { return port_; }

private:
    void serve(std::promise<Result<void>>& opened);

    std::string port_;
    int baud_;
    LineScheduler scheduler_;
    std::unique_ptr<QThread> thread_;
    // The object of the line's thread that the scheduler's wakes are posted
    // to, while it serves; the lock keeps it from going while one is posted.
    std::mutex lock_;
    QObject* onLine_ = nullptr;
    std::function<void()> serveNow_;
};
