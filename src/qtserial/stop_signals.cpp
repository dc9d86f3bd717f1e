#include "qtserial/stop_signals.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// A signal handler may only write to a pipe and set a flag; the event loop
// reads the pipe and does the rest.
std::array<int, 2> wakePipe = {-1, -1};
volatile sig_atomic_t caught = 0;

void onStopSignal(int) {
    caught = 1;
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
}

}  // namespace

StopSignals::StopSignals(std::function<void()> onStop) : onStop_(std::move(onStop)) {
    caught = 0;
    if (::pipe2(wakePipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        return;  // without the pipe the signals keep ending the program at once
    }
    notifier_ = std::make_unique<QSocketNotifier>(wakePipe[0], QSocketNotifier::Read);
    // The handler's byte stays in the pipe: a read on another thread that
    // waits for an answer (awaitReadable) wakes on it, also when the event
    // loop saw it first. Once stopped the program stays stopped, so the
    // event loop is told once.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        notifier_->setEnabled(false);
        onStop_();
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // The second of a signal is the system's. No SA_RESTART: a read of the
    // terminal waiting for an answer ends, and the missing answer is a no.
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], nullptr, &before_[i]);
        // A signal ignored when the program started stays ignored: `nohup`
        // asks a run to outlive its terminal.
        if (before_[i].sa_handler != SIG_IGN) {
            ::sigaction(kSignals[i], &action, nullptr);
        }
    }
}

StopSignals::~StopSignals() {
    if (notifier_) {
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            ::sigaction(kSignals[i], &before_[i], nullptr);
        }
    }
    notifier_.reset();
    for (int& end : wakePipe) {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }
}

bool StopSignals::stopAsked() const {
    return caught != 0;
}

bool StopSignals::awaitReadable(int descriptor) const {
    // The handler's byte stays in the pipe, so a signal that comes between
    // the look at the flag and the poll, or that the event loop's thread
    // took, still wakes the poll.
    std::array<pollfd, 2> watched = {{{descriptor, POLLIN, 0}, {wakePipe[0], POLLIN, 0}}};
    const nfds_t count = wakePipe[0] >= 0 ? 2 : 1;
    while (!stopAsked()) {
        if (::poll(watched.data(), count, -1) > 0) {
            return watched[0].revents != 0 && !stopAsked();
        }
        if (errno != EINTR) {
            return true;  // the read that follows says what is wrong
        }
    }
    return false;
}
