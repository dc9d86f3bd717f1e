#include "qtbench/line_rounds.h"

#include <algorithm>
#include <utility>

#include "bench/line_poller.h"
#include "client/module_client.h"
#include "qtserial/named_port.h"
#include "qtserial/qt_line_clock.h"
#include "qtserial/serial_port.h"

LineRounds::LineRounds(LineToPoll line, std::chrono::milliseconds interval,
                       std::optional<int> rounds, LineReports reports)
    : line_(std::move(line)),
      intervalUs_(std::chrono::microseconds(interval).count()),
      rounds_(rounds),
      reports_(std::move(reports)) {}

void LineRounds::run() {
    QtCommPort port;
    if (const Result<void> opened = openNamedPort(port, line_.port); !opened) {
        reports_.failed(opened.error());
        return;
    }
    QtLineClock clock;
    {
        QObject onThisThread;
        {
            const std::lock_guard held(lock_);
            polling_ = Polling{&port, &clock, &onThisThread};
        }
        poll(port, clock);
        const std::lock_guard held(lock_);
        polling_.reset();
        // onThisThread goes now, and with it a stop halt() posted too late.
    }
}

void LineRounds::halt() {
    halted_ = true;
    const std::lock_guard held(lock_);
    if (!polling_) {
        return;  // not polling yet, or no more: the rounds look at halted_ before every wait
    }
    // The port and the clock are the line's thread's: they are stopped there,
    // inside the wait the line is in. A closed port ends a transaction's wait
    // at once, and every read after it.
    QMetaObject::invokeMethod(
        polling_->onLineThread,
        [port = polling_->port, clock = polling_->clock] {
            port->close();
            clock->wake();
        },
        Qt::QueuedConnection);
}

void LineRounds::poll(QtCommPort& port, QtLineClock& clock) {
    ModuleClient client(port, clock);
    if (const Result<void> rate = client.line().setRate(line_.baud); !rate) {
        reports_.failed(rate.error());
        return;
    }
    LinePoller poller(client, clock, line_.stations);
    int done = 0;
    for (std::int64_t dueUs = clock.nowUs(); !rounds_ || done < *rounds_; ++done) {
        while (!halted_ && clock.nowUs() < dueUs) {
            clock.waitUntil(dueUs);
        }
        if (halted_) {
            return;
        }
        const std::vector<RoundReading> readings = poller.round();
        if (halted_) {
            return;  // cut short by the port's closing: not what the modules said
        }
        const auto wallNow = std::chrono::system_clock::now();
        const std::int64_t lineNowUs = clock.nowUs();
        for (const RoundReading& reading : readings) {
            reports_.sampled({line_.modules[reading.module], reading, poller.counts(reading.module),
                              wallNow - std::chrono::microseconds(lineNowUs - reading.atUs)});
        }
        reports_.roundDone();
        if (!port.portOpen()) {
            reports_.failed("the port closed: the device failed or went away");
            return;
        }
        // A round that took longer than the interval is followed at once, not
        // by a burst that catches up.
        dueUs = std::max(dueUs + intervalUs_, clock.nowUs());
    }
}
