#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qtbench/bench_sample.h"

class QtCommPort;
class QtLineClock;

// What one line of a bench is to poll: its port and rate, and its modules'
// stations with their places in the bench.
struct LineToPoll {
    std::string port;
    int baud = 9600;
    std::vector<std::uint8_t> stations;
    std::vector<std::size_t> modules;  // index into Bench::modules, a station each
};

// What a line tells as it goes, from its own thread.
struct LineReports {
    std::function<void(const BenchSample&)> sampled;
    std::function<void()> roundDone;
    std::function<void(const std::string&)> failed;  // cannot be opened, or went away
};

// One line polled on the thread that runs it: the port opened there, and the
// client, its clock and the line's poller made there, so that every wait and
// every event of the line is that thread's. A round every interval (after
// one that took longer, the next at once), until halted, the rounds asked
// for are done, or the line fails.
class LineRounds {
public:
    LineRounds(LineToPoll line, std::chrono::milliseconds interval, std::optional<int> rounds,
               LineReports reports);
    LineRounds(const LineRounds&) = delete;
    LineRounds& operator=(const LineRounds&) = delete;

    // On the line's thread, to the end of the polling.
    void run();

    // From any thread: the read under way ends at once (the port is closed
    // under it), its round is not told, and run() returns.
    void halt();

private:
    void poll(QtCommPort& port, QtLineClock& clock);

    LineToPoll line_;
    std::int64_t intervalUs_;
    std::optional<int> rounds_;
    LineReports reports_;

    std::atomic<bool> halted_ = false;
    // While run() polls: the line's port and clock, and an object of the
    // line's thread that halt() posts their stopping to. The lock keeps them
    // from going while halt() posts.
    struct Polling {
        QtCommPort* port;
        QtLineClock* clock;
        QObject* onLineThread;
    };
    std::mutex lock_;
    std::optional<Polling> polling_;
};
