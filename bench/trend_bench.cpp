// What the trend window and the record cost. Goals: polling at 50 ms with the
// trend window open and recording adds less than 0.5 ms of CPU per cycle; a
// day of readings at 20 a second (1.7 million points) takes less than 30 MB
// and a span of it is drawn in under 5 ms.
//
//   QT_QPA_PLATFORM=offscreen build/bench/trend_bench [seconds per polling run]
//
// Part one fills a record with a day of readings and times, for each span the
// window offers, the reduction alone and the whole redraw of the chart (its
// lines replaced and painted). Part two polls gasbench-sim at 50 ms with the
// program's own wiring, in turn not recording, recording into a CSV file, and
// recording with the trend window open, and compares the program's CPU time
// per cycle. Exit
// status 1 when a goal is missed.
#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qt/trend/trend_window.h"
#include "record/line_record.h"
#include "sim_session.h"

namespace {

using Steady = std::chrono::steady_clock;

constexpr std::size_t kDayPoints = 24 * 3600 * 20;  // 1 728 000
constexpr double kMemoryGoalMb = 30;
constexpr double kDrawGoalMs = 5;
constexpr double kCycleGoalMs = 0.5;

double msSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// A reading as the window hands it over: decoded, its values as shown.
ReplyEvent reading(WallTime at, std::size_t i) {
    ReplyEvent r;
    r.at = at;
    r.check = ReplyCheck{ReplyVerdict::Accepted};
    r.registerReply = true;
    r.reachesConcentration = true;
    const int concentration = 2500 + int(i % 7919) / 8 - int(i % 613);
    r.values = {std::to_string(concentration / 100) + "." + std::to_string(concentration % 100),
                std::to_string(5813 + concentration),
                "10000",
                "5813",
                "12000",
                "0",
                "10000",
                "1000",
                "2",
                "0"};
    r.unit = "ppm";
    return r;
}

bool aDayOfReadings() {
    WallTime now = std::chrono::system_clock::now() - std::chrono::hours(24);
    LineRecord record([&now] { return now; });
    const double before = residentMb();
    const auto filling = Steady::now();
    for (std::size_t i = 0; i < kDayPoints; ++i) {
        record.replyHandled(reading(now, i));
        now += std::chrono::milliseconds(50);
    }
    const double fillMs = msSince(filling);
    const double heldMb = double(record.trend().bytesUsed()) / 1e6;
    const double residentGrowth = residentMb() - before;
    std::printf(
        "a day at 20 readings/s: %zu points, %.1f MB held by the series (%.1f bytes a "
        "point), resident memory grew %.1f MB; recording them took %.0f ns each\n",
        record.trend().size(), heldMb, heldMb * 1e6 / double(record.trend().size()), residentGrowth,
        fillMs * 1e6 / double(kDayPoints));

    QtTrendWindow window(record);
    window.resize(1000, 640);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the trend window was not shown\n");
        return false;
    }
    auto* span = window.findChild<QComboBox*>("span");
    auto* chart = window.findChild<QChartView*>();
    bool met = true;
    for (int s = 0; s < span->count(); ++s) {
        const std::int64_t to = record.trend().lastMs() + 1;
        const std::int64_t spanMs[] = {60'000, 600'000, 3'600'000, to - record.trend().firstMs()};
        std::vector<double> reduce;
        std::vector<double> draw;
        std::size_t points = 0;
        for (int round = 0; round < 60; ++round) {
            auto start = Steady::now();
            points = record.trend().view(to - spanMs[s], to, 900).concentration.size();
            reduce.push_back(msSince(start));
            // The window's redraw: reduce, replace both lines, paint the chart.
            start = Steady::now();
            span->setCurrentIndex(-1);
            span->setCurrentIndex(s);
            chart->grab();
            draw.push_back(msSince(start));
        }
        const double p99 = percentile(draw, 0.99);
        met = met && p99 < kDrawGoalMs;
        std::printf(
            "span %-7s: %5zu points a line; reduce median %.3f ms p99 %.3f ms; redraw "
            "median %.2f ms p99 %.2f ms max %.2f ms (goal < %.0f ms): %s\n",
            qPrintable(span->itemText(s)), points, percentile(reduce, 0.5),
            percentile(reduce, 0.99), percentile(draw, 0.5), p99, percentile(draw, 1), kDrawGoalMs,
            p99 < kDrawGoalMs ? "met" : "MISSED");
    }
    const bool memoryMet = heldMb < kMemoryGoalMb;
    std::printf("memory goal < %.0f MB: %s\n", kMemoryGoalMb, memoryMet ? "met" : "MISSED");
    return met && memoryMet;
}

struct PollingRun {
    double cpuMsPerCycle = 0;
    int cycles = 0;
};

enum class Mode { Bare, Record, TrendAndRecord };

// Polls gasbench-sim at 19200 baud every 50 ms for `seconds`, the program
// as it runs: the record listening in but not writing; with the record
// writing a CSV file; or with that and the trend window open.
std::optional<PollingRun> poll(Mode mode, int seconds) {
    SimSession s;
    QTemporaryDir dir;
    if (!s.start({"--baud", "19200"}) || !s.choose("Combo2", "19200")) {
        return std::nullopt;
    }
    if (mode != Mode::Bare) {
        if (mode == Mode::TrendAndRecord) {
            s.program->openTrend();
        }
        if (!s.program->trend().startRecording(dir.filePath("bench.csv"))) {
            return std::nullopt;
        }
    }
    if (!s.type("txtTimerSet", "50") || !s.click("cmdOneM")) {
        return std::nullopt;
    }
    QTest::qWait(500);  // past the first draw
    const int firstCycle = s.number("lblCounter");
    const double cpuBefore = cpuMs();
    QTest::qWait(seconds * 1000);
    const double cpu = cpuMs() - cpuBefore;
    const int cycles = s.number("lblCounter") - firstCycle;
    s.click("cmdStopOnce");
    if (cycles <= 0) {
        return std::nullopt;
    }
    return PollingRun{cpu / cycles, cycles};
}

bool pollingCost(int seconds) {
    std::vector<double> bare;
    std::vector<double> record;
    std::vector<double> withTrend;
    // The machine is shared: the same run differs by some 0.3 ms a cycle from
    // one round to the next, so the modes take turns and the medians count.
    for (int round = 0; round < 3; ++round) {
        for (Mode mode : {Mode::Bare, Mode::Record, Mode::TrendAndRecord}) {
            const auto run = poll(mode, seconds);
            if (!run) {
                std::fprintf(stderr, "polling gasbench-sim did not work\n");
                return false;
            }
            const char* name = mode == Mode::Bare     ? "not recording, trend shut   "
                               : mode == Mode::Record ? "recording, trend window shut"
                                                      : "recording, trend window open";
            (mode == Mode::Bare     ? bare
             : mode == Mode::Record ? record
                                    : withTrend)
                .push_back(run->cpuMsPerCycle);
            std::printf("polling at 50 ms, %s: %d cycles, %.3f ms CPU a cycle\n", name, run->cycles,
                        run->cpuMsPerCycle);
        }
    }
    const double bareMedian = percentile(bare, 0.5);
    std::printf("added by writing the record (medians): %.3f ms CPU a cycle\n",
                percentile(record, 0.5) - bareMedian);
    const double added = percentile(withTrend, 0.5) - bareMedian;
    std::printf("added by trend and record (medians): %.3f ms CPU a cycle (goal < %.1f ms): %s\n",
                added, kCycleGoalMs, added < kCycleGoalMs ? "met" : "MISSED");
    return added < kCycleGoalMs;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const bool day = aDayOfReadings();
    const bool polling = pollingCost(seconds);
    return day && polling ? 0 : 1;
}
