// Start-up of the window: from starting a fresh process to the window drawn
// and the event loop idle, and the process's peak RSS, on the offscreen
// platform and on an X server (Xvfb).
//
//   startup_bench [runs per platform]     (default 15; run by scripts/bench.sh)
//
// Each run starts this program again with --window, which does what the
// program's main() does (the same objects, the same font choice) and prints
// the time once the window has been drawn. A simulated module is linked as
// COM1 so that start-up opens a port, as at the bench.
#include <QApplication>
#include <QTimer>

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "qt/main_window/interface_font.h"
#include "qt/main_window/lights.h"
#include "qt/program.h"
#include "qthistory/history_location.h"
#include "watched_port.h"

namespace {

// Prints the time once the window's first paint is done and the event loop
// has nothing more to do, then ends the program.
class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                std::printf("%llu\n", static_cast<unsigned long long>(monotonicUs()));
                std::fflush(stdout);
                QApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};

int showWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("gasbench"));
    QApplication::setWindowIcon(applicationIcon());
    preferChineseInterfaceFont();

    // The program's own objects, the record and the trend window included.
    QtCommPort port;
    QtDialogs dialogs;
    QtToolDialogs toolDialogs;
    Program program(port, dialogs, toolDialogs, {defaultHistoryPath(), {}});
    FirstPaint firstPaint;
    program.window().installEventFilter(&firstPaint);
    program.window().show();
    return QApplication::exec();
}

struct Run {
    double ms = 0;
    double peakRssMb = 0;
};

// One start of `self --window` with `env`; a negative time when it failed.
Run startOnce(const std::string& self, const std::vector<std::string>& env) {
    int out[2];
    if (pipe(out) != 0) {
        return {-1, 0};
    }
    const std::uint64_t started = monotonicUs();
    const pid_t pid = spawnChild({self, "--window"}, env, out[1]);
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return {-1, 0};
    }
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1) {
        line += c;
    }
    close(out[0]);
    const rusage usage = reapChild(pid);
    // The time is the last line; Qt may have warned about something before it.
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    const std::uint64_t shown = std::strtoull(line.c_str() + line.rfind('\n') + 1, nullptr, 10);
    if (shown < started) {
        std::fprintf(stderr, "the window said: %s\n", line.c_str());
        return {-1, 0};
    }
    return {double(shown - started) / 1000.0, double(usage.ru_maxrss) / 1024.0};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool measure(const char* platform, const std::string& self, const std::vector<std::string>& env,
             int runs) {
    std::vector<double> times;
    std::vector<double> rss;
    startOnce(self, env);  // the libraries and fonts into the page cache
    for (int i = 0; i < runs; ++i) {
        const Run run = startOnce(self, env);
        if (run.ms < 0) {
            std::fprintf(stderr, "start-up failed on %s\n", platform);
            return false;
        }
        times.push_back(run.ms);
        rss.push_back(run.peakRssMb);
    }
    std::printf(
        "%-10s start-up to window drawn: median %.1f ms, min %.1f, max %.1f; peak RSS "
        "median %.1f MB (%d runs)\n",
        platform, median(times), *std::min_element(times.begin(), times.end()),
        *std::max_element(times.begin(), times.end()), median(rss), runs);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--window") {
        return showWindow(argc, argv);
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();

    char folder[] = "/tmp/gasbench-startup-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string config = std::string("XDG_CONFIG_HOME=") + folder;
    const std::string data = std::string("XDG_DATA_HOME=") + folder;
    int simOut[2];
    if (pipe(simOut) != 0) {
        return 2;
    }
    const pid_t sim = spawnChild({GASBENCH_SIM, "--port", "1"}, {config}, simOut[1]);
    close(simOut[1]);
    char c = 0;
    if (sim < 0 || read(simOut[0], &c, 1) != 1) {
        std::fprintf(stderr, "gasbench-sim did not start\n");
        return 2;
    }

    // Xvfb picks a free display and writes its number to descriptor 3.
    int display[2];
    if (pipe(display) != 0) {
        return 2;
    }
    const pid_t xvfb =
        spawnChild({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
                   {}, -1, display[1]);
    close(display[1]);
    std::string number;
    while (read(display[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(display[0]);

    bool ok = measure("offscreen", self, {config, data, "QT_QPA_PLATFORM=offscreen"}, runs);
    if (xvfb < 0 || number.empty()) {
        std::fprintf(stderr, "Xvfb did not start: no figures on X\n");
        ok = false;
    } else {
        ok = measure("Xvfb", self, {config, data, "QT_QPA_PLATFORM=xcb", "DISPLAY=:" + number},
                     runs) &&
             ok;
        kill(xvfb, SIGTERM);
        reapChild(xvfb);
    }
    kill(sim, SIGTERM);
    reapChild(sim);
    close(simOut[0]);
    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
