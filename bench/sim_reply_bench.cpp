// How quickly the simulated module answers. Goal: a reply complete within
// 5 ms plus the time its bytes take on the line.
//
//   sim_reply_bench [requests per speed]
//
// Part one times the module's logic alone; part two starts gasbench-sim on a
// pseudo-terminal at several speeds and times, from the request written to
// the last reply byte read, a register read of ten registers. Exit status 1
// when the 99th percentile misses the goal at some speed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qtserial/tty.h"
#include "sim/module.h"
#include "sim/request_framer.h"

// Runs the module's logic in-process first, then goes through three speeds one after another, each
// with a simulator process of its own. The child's first output line names the terminal device;
// requests are written to that device one at a time, and the child is ended before its timings are
// judged. The line time of the reply is subtracted from each timing, and the 99th percentile of
// the rest decides the exit status. A speed that cannot be measured in full ends the program with
// status 2.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr double kGoalMs = 5.0;
const Bytes kRead{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD};
// Address, function and byte count (3), ten registers of two bytes (20) and the CRC (2). Changing
// the register count in kRead changes this too.
constexpr std::size_t kReplyBytes = 25;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void timeTheLogic() {
    sim::Module module(sim::Settings{});
    constexpr int kRounds = 200'000;
    std::size_t bytes = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        const auto reply = module.answer(kRead, 9600, std::uint64_t(i));
        // The sum is printed below, so the compiler cannot drop the calls as unused work.
        bytes += reply ? reply->bytes.size() : 0;
    }
    const double ms = msSince(start);
    std::printf("module logic: %d register reads in %.1f ms, %.0f ns each (%zu bytes)\n", kRounds,
                ms, ms * 1e6 / kRounds, bytes);
}

struct Sim {
    pid_t pid = -1;
    std::string device;
};

// Blocks until the child has printed a whole line or closed its output. An empty device tells the
// caller that the start failed, whatever the pid.
Sim startSim(int baud, const std::string& config) {
    int out[2];
    if (pipe(out) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string baudText = std::to_string(baud);
    char* argv[] = {const_cast<char*>(GASBENCH_SIM), const_cast<char*>("--baud"),
                    const_cast<char*>(baudText.c_str()), nullptr};
    // Set in this process, because the child is handed this process's environ; it must come before
    // the spawn.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    Sim sim;
    const int failed = posix_spawn(&sim.pid, GASBENCH_SIM, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, the read below would never see end of file if the child
    // died without printing a newline.
    close(out[1]);
    if (failed != 0) {
        close(out[0]);
        sim.pid = -1;
        return sim;
    }
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
        sim.device += c;
    }
    close(out[0]);
    return sim;
}

void stopSim(const Sim& sim) {
    // A pid of -1 given to kill would signal every process this user may signal.
    if (sim.pid > 0) {
        kill(sim.pid, SIGTERM);
        // Waiting reaps the child, so it is gone before the next speed starts.
        waitpid(sim.pid, nullptr, 0);
    }
}

// Milliseconds from each request written to its last reply byte read; an
// empty list when the line cannot be used.
std::vector<double> timeTheLine(const std::string& device, int baud, int requests) {
    std::vector<double> times;
    const std::optional<speed_t> speed = tty::speedOfBaud(baud);
    if (!speed) {
        return times;
    }
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        return times;
    }
    termios settings{};
    tcgetattr(fd, &settings);
    // Without raw mode the terminal would hold input back until a newline and translate some byte
    // values.
    cfmakeraw(&settings);
    cfsetispeed(&settings, *speed);
    cfsetospeed(&settings, *speed);
    tcsetattr(fd, TCSANOW, &settings);
    for (int i = 0; i < requests; ++i) {
        const auto start = Clock::now();
        if (write(fd, kRead.data(), kRead.size()) != ssize_t(kRead.size())) {
            break;
        }
        std::size_t got = 0;
        while (got < kReplyBytes) {
            pollfd readable{fd, POLLIN, 0};
            // The 2 s limit applies to each wait for more bytes, not to the whole reply. A timeout
            // leaves got short, which the check after the loop reports.
            if (poll(&readable, 1, 2000) <= 0) {
                break;
            }
            std::uint8_t chunk[64];
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            got += std::size_t(n);
        }
        if (got != kReplyBytes) {
            std::fprintf(stderr, "request %d: %zu of %zu bytes\n", i, got, kReplyBytes);
            break;
        }
        times.push_back(msSince(start));
        usleep(2000);  // a quiet line between requests, as a master leaves
    }
    close(fd);
    return times;
}

// Nearest rank, with 0.5 added to round: of 200 values, 0.99 gives 197.01 + 0.5, so index 197,
// with two larger values above it. The list must not be empty, since size() - 1 would wrap; main
// ensures this by asking for at least one request and insisting on all replies.
double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto at = std::size_t(share * double(values.size() - 1) + 0.5);
    return values[at];
}

}  // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    timeTheLogic();

    char pattern[] = "/tmp/gasbench-bench-XXXXXX";
    const char* config = mkdtemp(pattern);
    if (config == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    bool met = true;
    for (int baud : {9600, 19200, 115200}) {
        const Sim sim = startSim(baud, config);
        if (sim.device.empty()) {
            std::fprintf(stderr, "gasbench-sim did not start at %d baud\n", baud);
            stopSim(sim);
            return 2;
        }
        const std::vector<double> times = timeTheLine(sim.device, baud, requests);
        stopSim(sim);
        if (times.size() != std::size_t(requests)) {
            std::fprintf(stderr, "only %zu of %d replies at %d baud\n", times.size(), requests,
                         baud);
            return 2;
        }
        const double lineMs = double(sim::lineTimeUs(kReplyBytes, baud)) / 1000.0;
        std::vector<double> beyond;
        for (double t : times) {
            // Only the reply's line time comes off; whatever the request's own bytes cost stays in
            // the figure.
            beyond.push_back(t - lineMs);
        }
        const double p99 = percentile(beyond, 0.99);
        // One miss is kept, yet the remaining speeds are still measured and printed.
        met = met && p99 < kGoalMs;
        std::printf(
            "%6d baud: %d reads, reply bytes take %.2f ms; beyond that: min %.2f, median "
            "%.2f, p99 %.2f, max %.2f ms (goal < %.1f ms): %s\n",
            baud, requests, lineMs, percentile(beyond, 0), percentile(beyond, 0.5), p99,
            percentile(beyond, 1), kGoalMs, p99 < kGoalMs ? "met" : "MISSED");
    }
    std::error_code ignored;
    std::filesystem::remove_all(config, ignored);
    return met ? 0 : 1;
}
