// gasbench-sim: the simulated sensor module on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "control_socket.h"
#include "pty_line.h"
#include "sim/bench.h"
#include "sim/bus.h"
#include "sim/control_command.h"
#include "sim/module.h"
#include "sim/options.h"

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

// A line of the bench: its pseudo-terminal, its link and the modules on it.
struct Line {
    int port = 1;
    sim::PtyLine pty;
    sim::PortLink link;
    std::optional<sim::Bus> bus;
    // Each module's own faults, in the order of the bus's modules, for when
    // a signal's switch goes off again.
    std::vector<sim::Faults> faults;
    // The station each module had when it was put on the line, in that order.
    std::vector<std::uint8_t> startedAt;
};

// The stations as a short text: "1-8", "3, 5, 9", "1-4, 9".
std::string stationsText(const std::vector<std::uint8_t>& stations) {
    std::string text;
    for (std::size_t i = 0; i < stations.size();) {
        std::size_t end = i + 1;
        while (end < stations.size() && stations[end] == stations[end - 1] + 1) {
            ++end;
        }
        text += (text.empty() ? "" : ", ") + std::to_string(stations[i]);
        if (end - i > 1) {
            text += "-" + std::to_string(stations[end - 1]);
        }
        i = end;
    }
    return text;
}

class Server {
public:
    // `startUs` is the moment the modules' clocks count from.
    Server(const sim::Options& options, std::vector<std::unique_ptr<Line>>& lines, std::FILE* trace,
           bool nameModules, sim::ControlSocket* control, std::uint64_t startUs)
        : options_(options),
          lines_(lines),
          trace_(trace),
          nameModules_(nameModules),
          control_(control),
          startUs_(startUs) {}

    void run();

private:
    void takeSignals();
    void applySwitches();
    void forEachModule(const std::function<void(sim::Module&)>& act);
    void traceReply(const Line& line, const sim::SentReply& reply);
    void readLine(Line& line);
    void talk(Line& line);
    std::string runCommand(const std::string& command);
    std::string plug(const std::string& command);
    std::uint64_t sinceStartMs() const { return (nowUs() - startUs_) / 1000; }

    const sim::Options& options_;
    std::vector<std::unique_ptr<Line>>& lines_;
    std::FILE* trace_;  // nullptr: no trace
    // With several modules, each trace line says which one sent the reply.
    bool nameModules_;
    sim::ControlSocket* control_;  // nullptr: no control socket
    const std::uint64_t startUs_;
    bool stop_ = false;
    bool damageAll_ = false;
    bool silent_ = false;
};

void Server::forEachModule(const std::function<void(sim::Module&)>& act) {
    for (auto& line : lines_) {
        for (sim::Module& module : line->bus->modules()) {
            act(module);
        }
    }
}

// Every module's faults: its own, with the signals' switches over them.
void Server::applySwitches() {
    for (auto& line : lines_) {
        std::vector<sim::Module>& modules = line->bus->modules();
        for (std::size_t i = 0; i < modules.size(); ++i) {
            sim::Faults faults = line->faults[i];
            if (damageAll_) {
                faults.damage = 1;
            }
            if (silent_) {
                faults.noReply = 1;
            }
            modules[i].faults() = faults;
        }
    }
}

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
                    applySwitches();
                    std::cerr << "gasbench-sim: damage every reply " << (damageAll_ ? "on" : "off")
                              << std::endl;
                    break;
                case SIGUSR2:
                    silent_ = !silent_;
                    applySwitches();
                    std::cerr << "gasbench-sim: answer nothing " << (silent_ ? "on" : "off")
                              << std::endl;
                    break;
                default:
                    break;
            }
        }
    }
}

// One line per reply, flushed at once, so that whoever checks the tool
// against the module can read what went out up to any moment.
void Server::traceReply(const Line& line, const sim::SentReply& reply) {
    if (!trace_) {
        return;
    }
    std::fprintf(trace_, "%llu", static_cast<unsigned long long>(reply.lastByteUs));
    if (nameModules_) {
        std::fprintf(trace_, " COM%d:%u", line.port, unsigned(reply.station));
    }
    std::fprintf(trace_, " %u %u", unsigned(reply.request[0]), unsigned(reply.request[1]));
    for (const std::uint8_t byte : reply.bytes) {
        std::fprintf(trace_, " %02X", unsigned(byte));
    }
    std::fputc('\n', trace_);
    std::fflush(trace_);
}

void Server::readLine(Line& line) {
    std::uint8_t bytes[256];
    const ssize_t count = read(line.pty.masterFd(), bytes, sizeof bytes);
    if (count <= 0) {
        return;  // nothing after all (EAGAIN) or a passing error: poll again
    }
    // The speed is the tool's setting at the moment its request is whole.
    line.bus->hear({bytes, std::size_t(count)}, nowUs(), line.pty.toolBaud());
}

// Puts on the line every byte that is due.
void Server::talk(Line& line) {
    while (true) {
        // Taken before the write, so that no reader can have the byte
        // earlier than the trace says.
        const std::uint64_t now = nowUs();
        const auto byte = line.bus->take(now);
        if (!byte) {
            break;
        }
        // A full buffer means nobody reads the device: the byte is lost on
        // the line as it would be with no master listening.
        [[maybe_unused]] const auto written = write(line.pty.masterFd(), &*byte, 1);
    }
    for (const sim::SentReply& reply : line.bus->takeSent()) {
        traceReply(line, reply);
    }
}

std::string Server::runCommand(const std::string& command) {
    if (sim::isPlugCommand(command)) {
        return plug(command);
    }
    // Every module's sensor is in the one chamber. The control socket exists
    // only with sensors to command, and a command that is wrong is refused
    // before the first sensor takes it.
    const std::uint64_t ms = sinceStartMs();
    std::string error;
    forEachModule([&](sim::Module& module) {
        if (error.empty()) {
            error = sim::runControlCommand(*module.sensor(), command, ms);
        }
    });
    return error.empty() ? "ok" : "error: " + error;
}

// The new module's sensor is put in the chamber's gas, which it then takes
// on at its own pace, as one brought in from the open air does.
std::string Server::plug(const std::string& command) {
    std::string error;
    const std::optional<sim::Plug> plug = sim::plugCommand(command, error);
    if (!plug) {
        return "error: " + error;
    }
    const auto line = std::find_if(lines_.begin(), lines_.end(),
                                   [&](const auto& at) { return at->port == plug->port; });
    if (line == lines_.end()) {
        return "error: plug: there is no line COM" + std::to_string(plug->port);
    }
    Line& on = **line;
    const auto repeat = int(std::count(on.startedAt.begin(), on.startedAt.end(), plug->station));
    const sim::Settings settings =
        sim::pluggedModule(options_, std::size_t(line - lines_.begin()), plug->station, repeat);
    sim::Module module(settings);
    const std::uint64_t ms = sinceStartMs();
    sim::Sensor& chamber = *on.bus->modules().front().sensor();
    chamber.advanceTo(ms);
    module.sensor()->setGas(chamber.gas(), ms);
    on.bus->plug(std::move(module));
    on.faults.push_back(settings.faults);
    on.startedAt.push_back(plug->station);
    applySwitches();
    std::cerr << "gasbench-sim: a module plugged in at address " << int(plug->station) << " on COM"
              << on.port << std::endl;
    return "ok";
}

void Server::run() {
    std::vector<pollfd> watched;
    while (!stop_) {
        // Reply bytes are timed in tens of microseconds: wait to the
        // nanosecond, not the millisecond.
        std::optional<std::uint64_t> deadline;
        for (const auto& line : lines_) {
            if (const auto due = line->bus->deadlineUs()) {
                deadline = deadline ? std::min(*deadline, *due) : *due;
            }
        }
        timespec wait{};
        if (deadline) {
            const std::uint64_t now = nowUs();
            const std::uint64_t us = *deadline > now ? *deadline - now : 0;
            wait = {static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000};
        }
        watched.clear();
        for (const auto& line : lines_) {
            watched.push_back({line->pty.masterFd(), POLLIN, 0});
        }
        watched.push_back({signalPipe[0], POLLIN, 0});
        if (control_) {
            control_->watch(watched);
        }
        const int ready =
            ppoll(watched.data(), watched.size(), deadline ? &wait : nullptr, nullptr);
        if (ready < 0 && errno != EINTR) {
            std::perror("gasbench-sim: ppoll");
            return;
        }
        const std::size_t lineCount = lines_.size();
        if (watched[lineCount].revents & POLLIN) {
            takeSignals();
        }
        if (control_) {
            control_->serve(std::span(watched).subspan(lineCount + 1),
                            [this](const std::string& line) { return runCommand(line); });
        }
        for (std::size_t i = 0; i < lineCount; ++i) {
            Line& line = *lines_[i];
            if (watched[i].revents & POLLIN) {
                readLine(line);
            } else if (watched[i].revents & (POLLHUP | POLLERR)) {
                // With our own slave descriptor open this should not happen; do
                // not spin if it does.
                usleep(10'000);
            }
            talk(line);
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
    std::vector<std::unique_ptr<Line>> lines;
    for (const sim::LineOptions& given : options.lines) {
        auto line = std::make_unique<Line>();
        line->port = given.port;
        if (!line->pty.open(given.baud, error) ||
            !line->link.create(given.port, line->pty.devicePath(), error)) {
            std::cerr << "gasbench-sim: " << error << "\n";
            return 1;
        }
        lines.push_back(std::move(line));
    }

    // Listening before the devices' paths are out: whoever waits for the
    // paths may command the sensors at once.
    sim::ControlSocket control;
    if (!options.control.empty() && !control.open(options.control, error)) {
        std::cerr << "gasbench-sim: " << error << "\n";
        return 1;
    }

    for (const auto& line : lines) {
        std::cout << line->pty.devicePath() << "\n";
    }
    std::cout << std::flush;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const sim::LineOptions& given = options.lines[i];
        const bool one = given.stations.size() == 1;
        std::cerr << "gasbench-sim: " << (one ? "module at address " : "modules at addresses ")
                  << stationsText(given.stations) << ", " << given.baud << " baud 8N1, on COM"
                  << given.port << " (" << lines[i]->link.path().string() << " -> "
                  << lines[i]->pty.devicePath() << ")" << std::endl;
    }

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

    const std::uint64_t startUs = nowUs();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<sim::Module> modules;
        for (const sim::Settings& settings : sim::lineModules(options, i)) {
            modules.emplace_back(settings);
            lines[i]->faults.push_back(settings.faults);
            lines[i]->startedAt.push_back(settings.address);
        }
        lines[i]->bus.emplace(std::move(modules), options.lines[i].baud, startUs);
    }
    Server server(options, lines, trace, options.moduleCount() > 1,
                  options.control.empty() ? nullptr : &control, startUs);
    server.run();
    if (trace) {
        std::fclose(trace);
    }
    return 0;
}
