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
#include "sim/relay_board.h"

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
    // The faults the control socket switched on for each module, in that order.
    struct Switched {
        bool silent = false;
        bool ignoresWrites = false;
    };
    std::vector<Switched> switched;
    // With mass-flow controllers: what the open coil lets into the span
    // controller, and what the chamber was last given.
    std::optional<double> valveGas;
    std::optional<double> inlet;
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
    void letGasIn(Line& line);
    void forEachModule(const std::function<void(sim::Module&)>& act);
    void traceReply(const Line& line, const sim::SentReply& reply);
    void readLine(Line& line);
    void talk(Line& line);
    std::string runCommand(const std::string& command);
    std::string plug(const std::string& command);
    std::string switchModule(const std::string& command);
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
            if (silent_ || line->switched[i].silent) {
                faults.noReply = 1;
            }
            if (line->switched[i].ignoresWrites) {
                faults.ignoreWrites = 1;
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

// What the valves of a relay board let in, every sensor of the chamber gets:
// each module of every line. Behind mass-flow controllers it is the open
// coil's gas diluted by their flows as they stand when the line is heard,
// so a flow that is still coming changes the chamber's gas in steps.
void Server::letGasIn(Line& line) {
    sim::RelayBoard* board = line.bus->board();
    if (!board) {
        return;
    }
    const std::vector<sim::MassFlowController>& flows = line.bus->flows();
    for (const sim::ValveSwitch& valves : board->takeSwitches()) {
        if (!flows.empty()) {
            line.valveGas = valves.inlet;
            continue;
        }
        forEachModule(
            [&valves](sim::Module& module) { module.sensor()->setInlet(valves.inlet, valves.ms); });
    }
    if (flows.empty()) {
        return;
    }
    const std::uint64_t ms = sinceStartMs();
    const double span = flows[0].flowAt(ms);
    const double total = span + flows[1].flowAt(ms);
    const std::optional<double> inlet =
        line.valveGas && total > 0 ? std::optional(*line.valveGas * span / total) : std::nullopt;
    if (inlet != line.inlet) {
        line.inlet = inlet;
        forEachModule([&](sim::Module& module) { module.sensor()->setInlet(inlet, ms); });
    }
}

void Server::readLine(Line& line) {
    std::uint8_t bytes[256];
    const ssize_t count = read(line.pty.masterFd(), bytes, sizeof bytes);
    if (count <= 0) {
        return;  // nothing after all (EAGAIN) or a passing error: poll again
    }
    // The speed is the tool's setting at the moment its request is whole.
    line.bus->hear({bytes, std::size_t(count)}, nowUs(), line.pty.toolBaud());
    letGasIn(line);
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
    if (sim::isModuleSwitchCommand(command)) {
        return switchModule(command);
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
// on at its own pace, as one brought in from the open air does; a gas the
// valves let in goes on filling the chamber around it.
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
    module.sensor()->setGas(chamber.chamber(), ms);
    module.sensor()->setInlet(chamber.gas(), ms);
    on.bus->plug(std::move(module));
    on.faults.push_back(settings.faults);
    on.startedAt.push_back(plug->station);
    on.switched.emplace_back();
    applySwitches();
    std::cerr << "gasbench-sim: a module plugged in at address " << int(plug->station) << " on COM"
              << on.port << std::endl;
    return "ok";
}

// Every module at the station on the line, as a request to it would find
// them: by the address each has now.
std::string Server::switchModule(const std::string& command) {
    std::string error;
    const std::optional<sim::ModuleSwitch> asked = sim::moduleSwitchCommand(command, error);
    if (!asked) {
        return "error: " + error;
    }
    const char* word =
        asked->fault == sim::ModuleSwitch::Fault::Silent ? "silent" : "ignore-writes";
    const auto line = std::find_if(lines_.begin(), lines_.end(),
                                   [&](const auto& at) { return at->port == asked->port; });
    if (line == lines_.end()) {
        return std::string("error: ") + word + ": there is no line COM" +
               std::to_string(asked->port);
    }
    Line& on = **line;
    const std::vector<sim::Module>& modules = on.bus->modules();
    bool found = false;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        if (modules[i].address() != asked->station) {
            continue;
        }
        found = true;
        Line::Switched& switched = on.switched[i];
        (asked->fault == sim::ModuleSwitch::Fault::Silent ? switched.silent
                                                          : switched.ignoresWrites) = asked->on;
    }
    if (!found) {
        return std::string("error: ") + word + ": COM" + std::to_string(asked->port) +
               " has no module at station " + std::to_string(asked->station);
    }
    applySwitches();
    std::cerr << "gasbench-sim: " << word << ' ' << (asked->on ? "on" : "off") << " for COM"
              << on.port << " station " << int(asked->station) << std::endl;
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
                  << stationsText(given.stations)
                  << (given.valves ? ", relay board at " + std::to_string(*given.valves) : "")
                  << ", " << given.baud << " baud 8N1, on COM" << given.port << " ("
                  << lines[i]->link.path().string() << " -> " << lines[i]->pty.devicePath() << ")"
                  << std::endl;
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
            lines[i]->switched.emplace_back();
        }
        std::optional<sim::RelayBoard> board;
        std::vector<sim::MassFlowController> flows;
        const int baud = options.lines[i].baud;
        if (const auto station = options.lines[i].valves) {
            board.emplace(*station, baud, options.channels);
            if (const auto& given = options.massFlows) {
                for (const std::uint8_t at : {given->span, given->diluent}) {
                    flows.emplace_back(
                        sim::MassFlowSettings{at, 0, 1, given->scale, given->tauSeconds}, baud);
                }
            }
        }
        lines[i]->bus.emplace(std::move(modules), baud, startUs, std::move(board),
                              std::move(flows));
    }
    const bool severalStations = options.moduleCount() > 1 ||
                                 std::ranges::any_of(options.lines, [](const sim::LineOptions& l) {
                                     return l.valves.has_value();
                                 });
    Server server(options, lines, trace, severalStations,
                  options.control.empty() ? nullptr : &control, startUs);
    server.run();
    if (trace) {
        std::fclose(trace);
    }
    return 0;
}
