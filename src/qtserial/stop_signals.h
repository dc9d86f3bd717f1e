#pragma once

#include <QSocketNotifier>

#include <array>
#include <functional>
#include <memory>

#include <signal.h>

// The signals that ask a program to stop, as an event of the program: Ctrl+C
// (SIGINT), SIGTERM (from `timeout`, systemd, a CI runner, a desktop session
// ending) and SIGHUP (its terminal gone). The first of them is noted and
// handed to `onStop` from the event loop, so that a wait in progress can end
// and the program stop where it is safe to (a write set after putting back
// what it found); a second of the same signal ends the program at once.
//
// POSIX only, and one at a time in a program: a signal handler has only
// globals to reach.
class StopSignals {
public:
    explicit StopSignals(std::function<void()> onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // One of the signals has come.
    bool stopAsked() const;

    // Waits until `descriptor` has something to read (true) or a stop is
    // asked (false), whenever the signal comes: before the wait or during it.
    bool awaitReadable(int descriptor) const;

private:
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> onStop_;
    std::array<struct sigaction, kSignals.size()> before_{};  // put back at the end
};
