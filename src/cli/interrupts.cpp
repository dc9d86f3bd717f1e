#include "cli/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>

namespace {

// A signal handler may only write to a pipe and set a flag; the event loop
// reads the pipe and does the rest.
std::array<int, 2> wakePipe = {-1, -1};
volatile sig_atomic_t caught = 0;

void onSigint(int) {
    caught = 1;
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
}

}  // namespace

Interrupts::Interrupts(std::function<void()> onInterrupt) : onInterrupt_(std::move(onInterrupt)) {
    if (::pipe2(wakePipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        return;  // without the pipe Ctrl+C keeps ending the program at once
    }
    notifier_ = std::make_unique<QSocketNotifier>(wakePipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char bytes[16];
        while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
        }
        onInterrupt_();
    });
    struct sigaction action {};
    action.sa_handler = onSigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND);  // the second Ctrl+C is the system's
    ::sigaction(SIGINT, &action, nullptr);
}

Interrupts::~Interrupts() {
    ::signal(SIGINT, SIG_DFL);
    notifier_.reset();
    for (int& end : wakePipe) {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }
}

bool Interrupts::interrupted() const {
    return caught != 0;
}
