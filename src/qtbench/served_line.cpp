/*
 * Runs one serial line on a thread of its own and lets a scheduler reach it from others. start()
 * blocks on a promise that serve() fulfils once the port is open and its rate set, or with the
 * failure. serve() then sits in an event loop where each wake of the scheduler arrives as a queued
 * call, until stop() quits the loop and joins the thread.
 */
#include "qtbench/served_line.h"

#include <utility>

#include "client/module_line.h"
#include "qtserial/named_port.h"
#include "qtserial/qt_line_clock.h"
#include "qtserial/serial_port.h"

ServedLine::ServedLine(std::string port, int baud)
    : port_(std::move(port)), baud_(baud), scheduler_([this] {
          const std::lock_guard held(lock_);
          if (onLine_ != nullptr) {
              QMetaObject::invokeMethod(onLine_, serveNow_, Qt::QueuedConnection);
          }
      }) {}

ServedLine::~ServedLine() {
    stop();
}

Result<void> ServedLine::start() {
    std::promise<Result<void>> opened;
    std::future<Result<void>> told = opened.get_future();
    thread_.reset(QThread::create([this, &opened] { serve(opened); }));
    thread_->setObjectName(QStringLiteral("line %1").arg(QString::fromStdString(port_)));
    thread_->start();
    return told.get();
}

void ServedLine::stop() {
    if (thread_) {
        thread_->quit();
        thread_->wait();
        thread_.reset();
    }
}

void ServedLine::serve(std::promise<Result<void>>& opened) {
    QtCommPort port;
    if (const Result<void> open = openNamedPort(port, port_); !open) {
        opened.set_value(open);
        return;
    }
    QtLineClock clock;
    ModuleLine line(port, clock);
    if (const Result<void> rate = line.setRate(baud_); !rate) {
        opened.set_value(rate);
        return;
    }
    {
        QObject onThisThread;
        {
            const std::lock_guard held(lock_);
            onLine_ = &onThisThread;
            serveNow_ = [this, &line] { scheduler_.serve(line); };
        }
        // Told only once onLine_ is set, so a wake after a successful start() has somewhere to go.
        // The promise is start()'s local, so it must not be touched after this.
        opened.set_value({});
        // Until stop(): quit() ends this loop, and a wait of the line's
        // inside it, once every module's run has ended.
        QEventLoop loop;
        loop.exec();
        // Cleared under the lock before onThisThread is destroyed, so no wake is posted to a dead
        // object.
        const std::lock_guard held(lock_);
        onLine_ = nullptr;
    }
}
