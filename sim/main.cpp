// gasbench-sim: the simulated sensor module on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "control_socket.h"
#include "pty_line.h"
#include "sim/control_command.h"
#include "sim/module.h"
#include "sim/options.h"
#include "sim/request_framer.h"

namespace {

// The signal handler only passes the signal's number down this pipe; the
// serving loop does the rest.
int signalPipe[2] = {-1, -1};

extern "C" void onSignal(int number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    // A full pipe already holds enough wake-ups to act on.
    [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
    errno = saved;
}

bool installSignals(std::string& error) {
    if (pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = "cannot make the signal pipe";
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Writing to a reader that has gone away must not end the module.
    signal(SIGPIPE, SIG_IGN);
    for (int number : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) {
        if (sigaction(number, &action, nullptr) != 0) {
            error = "cannot handle signal " + std::to_string(number);
            return false;
        }
    }
    return true;
}

std::uint64_t nowUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000ULL + std::uint64_t(now.tv_nsec) / 1000;
}

void sleepUntilUs(std::uint64_t deadline) {
    const timespec at{static_cast<time_t>(deadline / 1'000'000),
                      static_cast<long>(deadline % 1'000'000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

class Server {
public:
    Server(sim::Module& module, sim::PtyLine& line, std::FILE* trace, sim::ControlSocket* control)
        : module_(module), line_(line), trace_(trace), control_(control) {}

    void run();

private:
    void takeSignals();
    bool waitUntilUs(std::uint64_t deadline);
    void send(const sim::Reply& reply, std::uint64_t heardUs, const Frame& request);
    void traceReply(const sim::Reply& reply, const Frame& request, std::uint64_t lastByteUs);
    void readLine();
    std::string runCommand(const std::string& line);
    std::uint64_t sinceStartMs() const { return (nowUs() - startUs_) / 1000; }

    sim::Module& module_;
    sim::PtyLine& line_;
    std::FILE* trace_;             // nullptr: no trace
    sim::ControlSocket* control_;  // nullptr: no control socket
    sim::RequestFramer framer_{module_.baud()};
    const std::uint64_t startUs_ = nowUs();
    bool stop_ = false;
    sim::Faults saved_{};
    bool damageAll_ = false;
    bool silent_ = false;
};

void Server::takeSignals() {
    unsigned char numbers[64];
    ssize_t count = 0;
    while ((count = read(signalPipe[0], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            switch (numbers[i]) {
                case SIGINT:
                case SIGTERM:
                    stop_ = true;
                    break;
                case SIGUSR1:
                    damageAll_ = !damageAll_;
                    if (damageAll_) {
                        saved_.damage = module_.faults().damage;
                    }
                    module_.faults().damage = damageAll_ ? 1.0 : saved_.damage;
                    std::cerr << "gasbench-sim: damage every reply " << (damageAll_ ? "on" : "off")
                              << std::endl;
                    break;
                case SIGUSR2:
                    silent_ = !silent_;
                    if (silent_) {
                        saved_.noReply = module_.faults().noReply;
                    }
                    module_.faults().noReply = silent_ ? 1.0 : saved_.noReply;
                    std::cerr << "gasbench-sim: answer nothing " << (silent_ ? "on" : "off")
                              << std::endl;
                    break;
                default:
                    break;
            }
        }
    }
}

// Waits for the line's turn while still minding the signals; false when the
// module is to stop.
bool Server::waitUntilUs(std::uint64_t deadline) {
    while (!stop_) {
        const std::uint64_t now = nowUs();
        if (now >= deadline) {
            return true;
        }
        pollfd wake{signalPipe[0], POLLIN, 0};
        const auto ms = static_cast<int>((deadline - now + 999) / 1000);
        if (poll(&wake, 1, ms) > 0) {
            takeSignals();
        }
    }
    return false;
}

void Server::send(const sim::Reply& reply, std::uint64_t heardUs, const Frame& request) {
    // A module turns its line driver round in a millisecond or two before it
    // talks, then its bytes go out one character time apart.
    constexpr std::uint64_t kTurnaroundUs = 1000;
    std::uint64_t start = heardUs + kTurnaroundUs;
    if (reply.delayMs > 0) {
        start += std::uint64_t(reply.delayMs) * 1000;
        if (!waitUntilUs(start)) {
            return;  // stopping: the late reply is not owed to anyone
        }
    }
    const std::uint64_t byteUs = sim::lineTimeUs(1, module_.baud());
    std::uint64_t lastByteUs = 0;
    for (std::size_t i = 0; i < reply.bytes.size(); ++i) {
        // A byte is there when its last bit has been on the line.
        sleepUntilUs(start + (i + 1) * byteUs);
        // Taken before the write, so that no reader can have the byte
        // earlier than the trace says.
        lastByteUs = nowUs();
        // A full buffer means nobody reads the device: the byte is lost on
        // the line as it would be with no master listening.
        [[maybe_unused]] const auto written = write(line_.masterFd(), &reply.bytes[i], 1);
    }
    traceReply(reply, request, lastByteUs);
}

// One line per reply, flushed at once, so that whoever checks the tool
// against the module can read what went out up to any moment.
void Server::traceReply(const sim::Reply& reply, const Frame& request, std::uint64_t lastByteUs) {
    if (!trace_) {
        return;
    }
    std::fprintf(trace_, "%llu %u %u", static_cast<unsigned long long>(lastByteUs),
                 unsigned(request[0]), unsigned(request[1]));
    for (const std::uint8_t byte : reply.bytes) {
        std::fprintf(trace_, " %02X", unsigned(byte));
    }
    std::fputc('\n', trace_);
    std::fflush(trace_);
}

void Server::readLine() {
    std::uint8_t bytes[256];
    const ssize_t count = read(line_.masterFd(), bytes, sizeof bytes);
    if (count <= 0) {
        return;  // nothing after all (EAGAIN) or a passing error: poll again
    }
    const std::uint64_t heard = nowUs();
    const auto frames = framer_.add({bytes, std::size_t(count)}, heard);
    // A second request in the same chunk waits for the line to be free.
    std::uint64_t lineFree = heard;
    for (const Frame& frame : frames) {
        // The speed is the tool's setting at the moment its request is whole.
        const auto reply = module_.answer(frame, line_.toolBaud(), (heard - startUs_) / 1000);
        if (reply) {
            send(*reply, lineFree, frame);
            lineFree = nowUs();
        }
        if (stop_) {
            return;
        }
    }
}

std::string Server::runCommand(const std::string& line) {
    // The control socket exists only with a sensor to command.
    const std::string error = sim::runControlCommand(*module_.sensor(), line, sinceStartMs());
    return error.empty() ? "ok" : "error: " + error;
}

void Server::run() {
    std::vector<pollfd> watched;
    while (!stop_) {
        int timeoutMs = -1;
        if (const auto deadline = framer_.deadlineUs()) {
            const std::uint64_t now = nowUs();
            timeoutMs = *deadline > now ? static_cast<int>((*deadline - now + 999) / 1000) : 0;
        }
        watched = {{line_.masterFd(), POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
        if (control_) {
            control_->watch(watched);
        }
        const int ready = poll(watched.data(), watched.size(), timeoutMs);
        if (ready < 0 && errno != EINTR) {
            std::perror("gasbench-sim: poll");
            return;
        }
        framer_.expire(nowUs());
        if (watched[1].revents & POLLIN) {
            takeSignals();
        }
        if (control_) {
            control_->serve(std::span(watched).subspan(2),
                            [this](const std::string& line) { return runCommand(line); });
        }
        if (watched[0].revents & POLLIN) {
            readLine();
        } else if (watched[0].revents & (POLLHUP | POLLERR)) {
            // With our own slave descriptor open this should not happen; do
            // not spin if it does.
            usleep(10'000);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 0 ? argv[0] : "gasbench-sim";
    const auto parsed = sim::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::cerr << "gasbench-sim: " << parsed.error << "\n"
                  << "Try '" << program << " --help' for the options.\n";
        return 2;
    }
    if (parsed.options.help) {
        std::cout << sim::helpText(program);
        return 0;
    }
    const sim::Options& options = parsed.options;

    std::string error;
    if (!installSignals(error)) {
        std::cerr << "gasbench-sim: " << error << "\n";
        return 1;
    }
    sim::PtyLine line;
    if (!line.open(options.settings.baud, error)) {
        std::cerr << "gasbench-sim: " << error << "\n";
        return 1;
    }
    sim::PortLink link;
    if (!link.create(options.port, line.devicePath(), error)) {
        std::cerr << "gasbench-sim: " << error << "\n";
        return 1;
    }

    // Listening before the device's path is out: whoever waits for the path
    // may command the sensor at once.
    sim::ControlSocket control;
    if (!options.control.empty() && !control.open(options.control, error)) {
        std::cerr << "gasbench-sim: " << error << "\n";
        return 1;
    }

    std::cout << line.devicePath() << std::endl;
    std::cerr << "gasbench-sim: module at address " << int(options.settings.address) << ", "
              << options.settings.baud << " baud 8N1, on COM" << options.port << " ("
              << link.path().string() << " -> " << line.devicePath() << ")" << std::endl;

    // Reply bytes are timed in tens of microseconds: ask the kernel not to
    // round our wake-ups up (a failure only makes the pacing a little coarser).
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    std::FILE* trace = nullptr;
    if (!options.trace.empty()) {
        trace = std::fopen(options.trace.c_str(), "w");
        if (!trace) {
            std::cerr << "gasbench-sim: cannot write the trace " << options.trace << ": "
                      << std::strerror(errno) << "\n";
            return 1;
        }
    }

    sim::Module module(options.settings);
    Server server(module, line, trace, options.control.empty() ? nullptr : &control);
    server.run();
    if (trace) {
        std::fclose(trace);
    }
    return 0;
}
