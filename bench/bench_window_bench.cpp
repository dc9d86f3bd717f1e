// What 多模块 costs polling a bench of 32 simulated modules at line speed
// (4 lines × 8 modules at 9600 baud, every line's next round as soon as its
// last has ended). Goals: the window's event loop answers within 20 ms (p99)
// and the program's peak RSS stays within 60 MB.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_window_bench [seconds per run]
//
// One gasbench-sim serves five lines of 8 modules, COM1 to COM5; the program
// is wired as it runs and its start-up opens COM1. Two runs, each of the
// given time (default 60 s) with the window shown, its chart drawing every
// module: first the bench of COM1 to COM4, whose COM1 is the main window's
// port and so borrowed and polled on the window's thread, the other three
// on threads of their own; then COM2 to COM5, every line on a thread of its
// own. Meanwhile a thread of the benchmark posts an event to the window's
// thread every 10 ms; its answer time is from the post to the event's
// handling. Exit status 1 when a goal is missed.
#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qt/bench/bench_table_model.h"
#include "sim_session.h"

namespace {

using Steady = std::chrono::steady_clock;

constexpr double kAnswerGoalMs = 20;
constexpr double kMemoryGoalMb = 60;
constexpr int kModulesPerLine = 8;
constexpr int kBaud = 9600;

// A read of ten registers at 9600 baud 8N1: the request (8 bytes), the reply
// (5 + 20 bytes) and a silence of 3.5 characters after each.
constexpr double kReadOnTheLineMs = (8 + 25 + 2 * 3.5) * 10 * 1000.0 / kBaud;

double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one;
    std::string five;
    std::string fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// A bench file of 8 modules on each of COM`first` to COM`first + 3`.
std::string benchText(int first) {
    std::string lines;
    std::string modules;
    for (int com = first; com < first + 4; ++com) {
        const std::string port = "\"COM" + std::to_string(com) + "\"";
        lines += (lines.empty() ? "" : ", ") + std::string("{\"port\": ") + port +
                 ", \"baud\": " + std::to_string(kBaud) + "}";
        for (int station = 1; station <= kModulesPerLine; ++station) {
            modules += (modules.empty() ? "" : ",\n  ") + std::string("{\"port\": ") + port +
                       ", \"station\": " + std::to_string(station) + "}";
        }
    }
    return "{\"version\": 1, \"lines\": [" + lines + "],\n \"modules\": [" + modules +
           "], \"gas\": {}}\n";
}

// Posts an event to the application's thread every 10 ms while it lives,
// and keeps how long each took to be handled.
class AnswerProbe {
public:
    AnswerProbe()
        : thread_([this] {
              while (!done_) {
                  const Steady::time_point posted = Steady::now();
                  QMetaObject::invokeMethod(
                      qApp,
                      [this, posted] {
                          answersMs_.push_back(
                              std::chrono::duration<double, std::milli>(Steady::now() - posted)
                                  .count());
                      },
                      Qt::QueuedConnection);
                  std::this_thread::sleep_until(posted + std::chrono::milliseconds(10));
              }
          }) {}
    ~AnswerProbe() { end(); }
    AnswerProbe(const AnswerProbe&) = delete;
    AnswerProbe& operator=(const AnswerProbe&) = delete;

    // Stops posting, and handles what is still on its way.
    const std::vector<double>& end() {
        if (thread_.joinable()) {
            done_ = true;
            thread_.join();
            QCoreApplication::processEvents();
        }
        return answersMs_;
    }

private:
    std::atomic<bool> done_ = false;
    std::vector<double> answersMs_;  // only the application's thread touches it
    std::thread thread_;
};

// Times each event the application's thread handles without handling
// others within it (a read of the borrowed line waits for its reply in an
// event loop of its own: that event is not the thread's work), and keeps
// the slowest by the receiver's class and the event's type.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (QThread::currentThread() != thread()) {
            return QApplication::notify(receiver, event);
        }
        const unsigned before = ++handled_;
        const QEvent::Type type = event->type();
        const char* name = receiver->metaObject()->className();
        const Steady::time_point start = Steady::now();
        const double startCpu = threadCpuMs();
        const bool done = QApplication::notify(receiver, event);
        if (handled_ == before) {
            const double ms =
                std::chrono::duration<double, std::milli>(Steady::now() - start).count();
            Slowest& slowest = slowest_[std::string(name) + " " + std::to_string(int(type))];
            slowest.ms = std::max(slowest.ms, ms);
            slowest.cpuMs = std::max(slowest.cpuMs, threadCpuMs() - startCpu);
            slowest.over5 += ms > 5 ? 1 : 0;
        }
        return done;
    }

    void forget() { slowest_.clear(); }
    // The events that took longest since forget(), the slowest first.
    void printSlowest() {
        std::vector<std::pair<std::string, Slowest>> all(slowest_.begin(), slowest_.end());
        std::sort(all.begin(), all.end(),
                  [](const auto& a, const auto& b) { return a.second.ms > b.second.ms; });
        for (std::size_t i = 0; i < std::min<std::size_t>(6, all.size()); ++i) {
            std::printf(
                "  slowest: %s (receiver, event type) %.2f ms, %d over 5 ms; most CPU %.2f ms\n",
                all[i].first.c_str(), all[i].second.ms, all[i].second.over5, all[i].second.cpuMs);
        }
    }

private:
    struct Slowest {
        double ms = 0;     // the longest, from its start to its end
        double cpuMs = 0;  // the most CPU time the thread spent on one
        int over5 = 0;
    };
    unsigned handled_ = 0;
    std::map<std::string, Slowest> slowest_;
};

struct BenchRun {
    int answered = 0;
    int sent = 0;
    int failed = 0;
    double cpuMs = 0;
    std::vector<double> answersMs;
};

bool press(QtBenchWindow& window, const char* name) {
    auto* button = window.findChild<QPushButton*>(QLatin1String(name));
    if (!button || !button->isEnabled()) {
        std::fprintf(stderr, "%s cannot be pressed\n", name);
        return false;
    }
    button->click();
    return true;
}

std::optional<BenchRun> poll(SimSession& s, int firstLine, int seconds) {
    const QString path = s.config.filePath(QStringLiteral("bench-%1.json").arg(firstLine));
    std::ofstream(path.toStdString()) << benchText(firstLine);
    QtBenchWindow& window = s.program->bench();
    if (!window.openBench(path) ||
        window.bench().modules.size() != 4 * std::size_t(kModulesPerLine)) {
        std::fprintf(stderr, "the bench file was not opened\n");
        return std::nullopt;
    }
    window.findChild<QSpinBox*>(QStringLiteral("interval"))->setValue(0);
    BenchRun run;
    const double cpuBefore = cpuMs();
    {
        AnswerProbe probe;
        if (!press(window, "start")) {
            return std::nullopt;
        }
        runEventLoopFor(seconds * 1000);
        if (!press(window, "stop") || !QTest::qWaitFor([&] { return !window.polling(); })) {
            std::fprintf(stderr, "polling did not stop\n");
            return std::nullopt;
        }
        run.answersMs = probe.end();
    }
    run.cpuMs = cpuMs() - cpuBefore;
    for (std::size_t module = 0; module < window.bench().modules.size(); ++module) {
        const ModuleCounts& counts = window.table().counts(module);
        run.answered += counts.answered;
        run.sent += counts.sent;
        run.failed += counts.failed + counts.refused;
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    TimedApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    std::printf("load average before: %s\n", loadAverage().c_str());

    QStringList lines = {"--address", "1-8"};
    for (int com = 2; com <= 5; ++com) {
        lines << "--port" << QString::number(com) << "--address"
              << "1-8";
    }
    SimSession s;
    if (!s.start(lines)) {
        std::fprintf(stderr, "gasbench-sim or the program did not start\n");
        return 2;
    }
    std::printf("peak RSS with the main window alone: %.1f MB\n", peakRssMb());
    s.program->openBench();
    if (!QTest::qWaitForWindowExposed(&s.program->bench())) {
        std::fprintf(stderr, "多模块 was not shown\n");
        return 2;
    }
    std::printf("peak RSS with 多模块 shown too: %.1f MB\n", peakRssMb());
    std::printf(
        "a real 9600 line's limit: %.1f reads a second (%.2f ms a read on the line); "
        "a pseudo-terminal takes bytes faster\n",
        1000.0 / kReadOnTheLineMs, kReadOnTheLineMs);

    bool met = true;
    const std::pair<int, const char*> runs[] = {
        {1, "COM1-COM4, COM1 the main window's (borrowed)"},
        {2, "COM2-COM5, every line on a thread"},
    };
    for (const auto& [first, name] : runs) {
        app.forget();
        const std::optional<BenchRun> run = poll(s, first, seconds);
        if (!run) {
            return 2;
        }
        const double perSecond = run->answered / double(seconds);
        const double p99 = percentile(run->answersMs, 0.99);
        const double peak = peakRssMb();
        std::printf(
            "%s, %d s: %d reads answered of %d sent (%d failed), %.1f a second (%.1f a "
            "line); CPU %.3f ms a read; event loop answer median / p99 / max %.2f / %.2f / "
            "%.2f ms of %zu; peak RSS so far %.1f MB\n",
            name, seconds, run->answered, run->sent, run->failed, perSecond, perSecond / 4,
            run->answered ? run->cpuMs / run->answered : 0.0, percentile(run->answersMs, 0.5), p99,
            run->answersMs.empty()
                ? 0.0
                : *std::max_element(run->answersMs.begin(), run->answersMs.end()),
            run->answersMs.size(), peak);
        app.printSlowest();
        met = met && p99 <= kAnswerGoalMs && peak <= kMemoryGoalMb;
    }
    std::printf("load average after: %s\n", loadAverage().c_str());
    std::printf("goals: event loop p99 <= %.0f ms, peak RSS <= %.0f MB: %s\n", kAnswerGoalMs,
                kMemoryGoalMb, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
