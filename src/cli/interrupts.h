#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

// Ctrl+C (SIGINT) as an event of the program. The first one is noted and
// handed to `onInterrupt` from the event loop, so that a wait in progress can
// end and the command stop where it is safe to (a write set after putting
// back what it found); a second one ends the program at once.
class Interrupts {
public:
    explicit Interrupts(std::function<void()> onInterrupt);
    ~Interrupts();
    Interrupts(const Interrupts&) = delete;
    Interrupts& operator=(const Interrupts&) = delete;

    bool interrupted() const;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> onInterrupt_;
};
