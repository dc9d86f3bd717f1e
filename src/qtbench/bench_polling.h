#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "bench/bench_file.h"
#include "qtbench/bench_sample.h"

class LineRounds;

// Every line of a bench polled at the same time, each on a thread of its
// own (its port, the client's clock, the client and the line's poller all
// made there), so that four lines read four times what one does. The
// modules of a line are read in turn, one transaction at a time; a module
// that stops answering costs its line one timeout a round and is left out
// for a few rounds (LinePoller). What the lines find is delivered on the
// thread that owns this object, in the order each line found it.
class BenchPolling : public QObject {
    Q_OBJECT

public:
    // A round of each line every `interval`, or back to back when it is 0.
    BenchPolling(const Bench& bench, std::chrono::milliseconds interval, QObject* parent = nullptr);
    // Stops and joins every line.
    ~BenchPolling() override;
    BenchPolling(const BenchPolling&) = delete;
    BenchPolling& operator=(const BenchPolling&) = delete;

    // Each line ends after this many rounds, and finished() follows once
    // every line has ended. Without it the lines go on until stop(). For
    // the next start().
    void setRounds(std::optional<int> rounds) { rounds_ = rounds; }

    // Opens every line that has modules on a thread of its own and starts
    // its rounds; a line that cannot be opened is told by lineFailed() and
    // the others go on. Does nothing while polling.
    void start();
    // Ends every line where it is (a read under way is cut short, its round
    // not told) and waits for their threads. Nothing more is delivered,
    // not even what a line found just before.
    void stop();
    bool polling() const { return !lines_.empty(); }

signals:
    void sampled(const BenchSample& sample);
    // `line`: index into Bench::lines.
    void lineFailed(std::size_t line, const QString& reason);  // cannot be opened, or went away
    void roundDone(std::size_t line);
    // Every line has done its rounds (setRounds) or failed; not after stop().
    void finished();

private:
    struct Line {
        std::size_t index;  // into Bench::lines
        std::unique_ptr<LineRounds> rounds;
        std::unique_ptr<QThread> thread;
        bool ended = false;
    };
    void lineEnded(std::size_t line);
    // Runs `deliver` on this object's thread, unless polling was stopped
    // since the start of `generation`.
    template <typename Deliver>
    void post(unsigned generation, Deliver deliver);

    Bench bench_;
    std::chrono::milliseconds interval_;
    std::optional<int> rounds_;
    std::vector<Line> lines_;
    // Counts the starts and stops, so that what a line posted before a stop
    // is not delivered after it. Only this object's thread reads it: a line
    // is given its value at the start.
    unsigned generation_ = 0;
};
