// The window polling the simulated module, beside mbpoll polling the same
// module, at 9600 and 19200 baud: ten registers, for a set time each.
//
//   poll_bench [seconds per run]     (default 60; run by scripts/bench.sh)
//
// For the window (its objects in this process, offscreen, over the real
// serial component): cycles sent, replies decoded, how far each tick of its
// 50 ms timer is from 50 ms after the one before, the time from the last
// reply byte put on the line (the module's trace) to the handler having put
// the values into Form and on screen, CPU time of this process per cycle,
// idle CPU with the port open and no polling, and peak RSS. For mbpoll,
// polling as fast as it will (-l 10), its cycles and CPU time per cycle.
#include <QApplication>
#include <QFile>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include <fcntl.h>

#include "child_process.h"
#include "sim_session.h"
#include "watched_port.h"

namespace {

constexpr int kIntervalMs = 50;
constexpr int kIdleSeconds = 10;

double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    const auto rank = std::size_t(std::ceil(share * double(values.size())));
    return values[std::max<std::size_t>(rank, 1) - 1];
}

double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuMs(usage);
}

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Times at which Timer2 fires, before its handler runs.
class TickClock : public QObject {
public:
    bool on = false;
    std::vector<std::uint64_t> ticks;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (on && event->type() == QEvent::Timer) {
            ticks.push_back(monotonicUs());
        }
        return false;
    }
};

struct WindowFigures {
    int cycles = 0;
    int decoded = 0;
    std::vector<double> tickDeviationMs;
    std::vector<double> latencyMs;
    double cpuMsPerCycle = 0;
    double idleCpuPercent = 0;
    double peakRssMb = 0;
};

// The module's trace: for each reply, as its bytes went out, the times it did.
std::multimap<std::vector<std::uint8_t>, std::uint64_t> readTrace(const QString& path) {
    std::multimap<std::vector<std::uint8_t>, std::uint64_t> sent;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return sent;
    }
    while (!file.atEnd()) {
        const QList<QByteArray> words = file.readLine().simplified().split(' ');
        std::vector<std::uint8_t> bytes;
        for (qsizetype i = 3; i < words.size(); ++i) {
            bytes.push_back(std::uint8_t(words[i].toUInt(nullptr, 16)));
        }
        sent.emplace(std::move(bytes), words[0].toULongLong());
    }
    return sent;
}

bool pollWithWindow(int baud, int seconds, WindowFigures& figures) {
    WatchedPort watch;
    SimSession s;
    s.between = [&watch](QtCommPort& port) -> CommPort& {
        watch.passTo(port);
        return watch;
    };
    const QString trace = s.config.filePath("replies.txt");
    if (!s.start({"--baud", QString::number(baud), "--trace", trace}) ||
        !s.choose("Combo2", QString::number(baud)) || !s.type("txtStationID", "1") ||
        !s.type("txtDataLength", "10") || !s.type("txtTimerSet", QString::number(kIntervalMs))) {
        return false;
    }

    bool measuring = false;
    std::vector<std::uint8_t> lastRead;
    struct Decoded {
        std::vector<std::uint8_t> bytes;
        std::uint64_t handledUs;
    };
    std::vector<Decoded> decoded;
    bool requestCounted = false;  // a reply counts when its request did
    watch.written = [&](std::span<const std::uint8_t>, std::uint64_t) {
        requestCounted = measuring;
        figures.cycles += measuring;
    };
    watch.read = [&](const std::vector<std::uint8_t>& bytes, std::uint64_t) { lastRead = bytes; };
    watch.handled = [&](std::int16_t event, std::uint64_t us) {
        if (requestCounted && event == CommEvent::Receive && s.form().light == StatusLight::Green) {
            decoded.push_back({lastRead, us});
        }
    };
    TickClock ticks;
    const_cast<QTimer&>(s.window->timer2()).installEventFilter(&ticks);

    if (!s.click("cmdOneM")) {
        return false;
    }
    runEventLoopFor(2000);  // past the first cycles and their allocations
    measuring = ticks.on = true;
    const double cpuBefore = processCpuMs();
    runEventLoopFor(seconds * 1000);
    const double cpuAfter = processCpuMs();
    measuring = ticks.on = false;
    s.click("cmdStopOnce");
    runEventLoopFor(1000);

    const double idleBefore = processCpuMs();
    runEventLoopFor(kIdleSeconds * 1000);
    const double idleAfter = processCpuMs();
    figures.peakRssMb = peakRssMb();
    s.stopModule();

    figures.decoded = int(decoded.size());
    figures.cpuMsPerCycle = (cpuAfter - cpuBefore) / std::max(1, figures.cycles);
    figures.idleCpuPercent = (idleAfter - idleBefore) / (kIdleSeconds * 1000.0) * 100.0;
    for (std::size_t i = 1; i < ticks.ticks.size(); ++i) {
        const double periodMs = double(ticks.ticks[i] - ticks.ticks[i - 1]) / 1000.0;
        figures.tickDeviationMs.push_back(std::abs(periodMs - kIntervalMs));
    }
    // Each reply decoded against the last time those bytes went out before
    // the window had them.
    const auto sent = readTrace(trace);
    for (const Decoded& d : decoded) {
        std::uint64_t latest = 0;
        const auto [from, to] = sent.equal_range(d.bytes);
        for (auto it = from; it != to; ++it) {
            if (it->second <= d.handledUs) {
                latest = std::max(latest, it->second);
            }
        }
        if (latest > 0) {
            figures.latencyMs.push_back(double(d.handledUs - latest) / 1000.0);
        }
    }
    return true;
}

struct MbpollFigures {
    int cycles = 0;
    int answered = 0;
    double cpuMsPerCycle = 0;
};

bool pollWithMbpoll(int baud, int seconds, MbpollFigures& figures) {
    SimSession s;
    if (!s.startModule({"--baud", QString::number(baud)})) {
        return false;
    }
    const QString output = s.config.filePath("mbpoll.txt");
    const int out = ::open(output.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid =
        spawnChild({"mbpoll", "-m", "rtu", "-b", std::to_string(baud), "-P", "none", "-a", "1",
                    "-r", "1", "-c", "10", "-t", "4", "-l", "10", s.device.toStdString()},
                   {}, out);
    ::close(out);
    if (pid < 0) {
        std::fprintf(stderr, "mbpoll did not start\n");
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    kill(pid, SIGINT);
    const rusage usage = reapChild(pid);

    QFile file(output);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.startsWith("[1]:")) {
            ++figures.answered;
            ++figures.cycles;
        } else if (line.contains("failed")) {
            ++figures.cycles;
        }
    }
    figures.cpuMsPerCycle = cpuMs(usage) / std::max(1, figures.cycles);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;

    std::printf("%-6s %-7s %7s %9s %15s %17s %10s %9s %9s\n", "baud", "master", "cycles", "decoded",
                "tick dev ms", "reply->Form ms", "CPU ms/cyc", "idle CPU", "peak RSS");
    std::printf("%-6s %-7s %7s %9s %15s %17s %10s %9s %9s\n", "", "", "", "", "median/p99",
                "median/p99", "", "%", "MB");
    int allCycles = 0;
    int allDecoded = 0;
    for (int baud : {9600, 19200}) {
        WindowFigures w;
        if (!pollWithWindow(baud, seconds, w)) {
            std::fprintf(stderr, "the window could not poll at %d baud\n", baud);
            return 2;
        }
        MbpollFigures m;
        if (!pollWithMbpoll(baud, seconds, m)) {
            std::fprintf(stderr, "mbpoll could not poll at %d baud\n", baud);
            return 2;
        }
        allCycles += w.cycles;
        allDecoded += w.decoded;
        std::printf("%-6d %-7s %7d %8.2f%% %7.2f/%-7.2f %8.3f/%-8.3f %10.3f %9.3f %9.1f\n", baud,
                    "window", w.cycles, 100.0 * w.decoded / std::max(1, w.cycles),
                    percentile(w.tickDeviationMs, 0.5), percentile(w.tickDeviationMs, 0.99),
                    percentile(w.latencyMs, 0.5), percentile(w.latencyMs, 0.99), w.cpuMsPerCycle,
                    w.idleCpuPercent, w.peakRssMb);
        std::printf("%-6d %-7s %7d %8.2f%% %15s %17s %10.3f\n", baud, "mbpoll", m.cycles,
                    100.0 * m.answered / std::max(1, m.cycles), "", "", m.cpuMsPerCycle);
        std::printf("%-6d CPU per cycle, window / mbpoll: %.2f\n", baud,
                    w.cpuMsPerCycle / m.cpuMsPerCycle);
        std::fflush(stdout);
    }
    std::printf("decoded over both speeds: %d of %d cycles, %.2f%%\n", allDecoded, allCycles,
                100.0 * allDecoded / std::max(1, allCycles));
    return 0;
}
