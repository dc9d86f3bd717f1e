// What the history costs with 100,000 runs. Goals: the runs of one serial
// number found in under 50 ms, the history window's first page (the store
// opened and the newest 100 runs listed) in under 300 ms, and the window
// itself opened and drawn with them in under 300 ms, the database under
// 100 MB; and a module's last run, asked for by its whole serial number before
// a calibration run, found in under 50 ms. Also timed, without a goal of
// their own: the filters as one starts typing (a serial number's first
// letter, which every run matches, and a verdict no run has, which leaves
// nothing for an index to skip), and a module's last run asked for at each
// letter of its serial number, as a pause in the typing asks it.
//
//   QT_QPA_PLATFORM=offscreen build/bench/history_bench [runs] [folder]
//
// The runs are whole calibration runs as the procedures leave them (as
// found, zero, span with its trace, check with test points), one serial
// number per ten runs, spread over three years. They are written through the
// store itself, by default into /dev/shm where a sync costs nothing, so the
// filling does not measure the disk. Exit status 1 when a goal is missed.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "qt/calibration/calibration_history.h"
#include "qt/history/history_window.h"
#include "qthistory/sql_history_store.h"
#include "sample_run.h"
#include "words/failure_words.h"

namespace {

using Steady = std::chrono::steady_clock;

double millisecondsSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

struct Spread {
    double median;
    double p99;
    double max;
};

Spread spread(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))];
    };
    return {at(0.5), at(0.99), samples.back()};
}

std::string serialOf(int run) {
    char text[16];
    std::snprintf(text, sizeof text, "SN-%05d", run / 10);
    return text;
}

Run generatedRun(int n) {
    Run run = sampleRun(n % 97, serialOf(n));
    run.key = "00000000-0000-4000-8000-" + std::to_string(100000000000 + n);
    // three years, one run every ~15 minutes
    const long minute = 15L * n;
    char started[32];
    std::snprintf(started, sizeof started, "%04ld-%02ld-%02ldT%02ld:%02ld:00Z",
                  2022 + minute / 525600, 1 + (minute / 43800) % 12, 1 + (minute / 1440) % 28,
                  (minute / 60) % 24, minute % 60);
    run.startedUtc = started;
    run.operatorName = n % 3 == 0 ? "张三" : n % 3 == 1 ? "李四" : "王五";
    run.verdict = n % 9 == 0 ? Verdict::Failed : Verdict::Passed;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 100000;
    const QString base =
        argc > 2 ? QString::fromLocal8Bit(argv[2])
                 : (QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                              : QDir::tempPath());
    QTemporaryDir folder(base + QStringLiteral("/history_bench-XXXXXX"));
    const QString path = folder.filePath(QStringLiteral("history.sqlite"));

    {
        auto store = SqlHistoryStore::openSqlite(path);
        if (!store) {
            std::fprintf(stderr, "%s\n", inEnglish(store.failure()).c_str());
            return 2;
        }
        const auto start = Steady::now();
        for (int i = 0; i < runs; ++i) {
            if (auto done = (*store)->receiveRun(generatedRun(i)); !done) {
                std::fprintf(stderr, "%s\n", inEnglish(done.failure()).c_str());
                return 2;
            }
        }
        std::printf("filled %d runs in %.1f s\n", runs, millisecondsSince(start) / 1000);
    }
    const double megabytes = static_cast<double>(QFileInfo(path).size()) / 1e6;

    std::vector<double> firstPage;
    std::vector<double> bySerial;
    std::size_t found = 0;
    for (int round = 0; round < 20; ++round) {
        const auto start = Steady::now();
        auto store = SqlHistoryStore::openSqlite(path);
        RunFilter newest;
        newest.limit = 100;
        const auto page = (*store)->listRuns(newest);
        firstPage.push_back(millisecondsSince(start));
        if (!page || page->size() != 100) {
            std::fprintf(stderr, "the first page is not whole\n");
            return 2;
        }
        RunFilter serial;
        serial.serial = serialOf((round * 7919) % runs);
        const auto lookup = Steady::now();
        const auto ofSerial = (*store)->listRuns(serial);
        bySerial.push_back(millisecondsSince(lookup));
        found += ofSerial ? ofSerial->size() : 0;
    }

    QtToolDialogs dialogs;  // never asked: nothing is clicked
    std::vector<double> windowOpened;
    std::vector<double> firstLetter;
    std::vector<double> noVerdict;
    for (int round = 0; round < 20; ++round) {
        const auto start = Steady::now();
        QtHistoryWindow window(
            [&path]() -> Result<std::unique_ptr<HistoryStore>> {
                auto store = SqlHistoryStore::openSqlite(path);
                if (!store) {
                    return store.failure();
                }
                return std::unique_ptr<HistoryStore>(std::move(store.value()));
            },
            dialogs);
        window.show();
        window.repaint();
        windowOpened.push_back(millisecondsSince(start));
        if (!window.runs() || window.runs()->rowCount() != std::min(runs, 100)) {
            std::fprintf(stderr, "the window does not list the newest runs\n");
            return 2;
        }

        auto store = SqlHistoryStore::openSqlite(path);
        RunFilter letter;
        letter.serial = "S";
        const auto typed = Steady::now();
        (void)(*store)->listRuns(letter);
        firstLetter.push_back(millisecondsSince(typed));
        RunFilter interrupted;
        interrupted.verdict = Verdict::Interrupted;
        const auto chosen = Steady::now();
        (void)(*store)->listRuns(interrupted);
        noVerdict.push_back(millisecondsSince(chosen));
    }

    std::vector<double> whole;
    std::vector<double> typing;
    {
        auto store = SqlHistoryStore::openSqlite(path);
        for (int round = 0; round < 20; ++round) {
            const std::string serial = serialOf((round * 7919) % runs);
            for (std::size_t letters = 1; letters <= serial.size(); ++letters) {
                const auto typed = Steady::now();
                (void)pastOfModule(**store, QString::fromStdString(serial.substr(0, letters)));
                (letters == serial.size() ? whole : typing).push_back(millisecondsSince(typed));
            }
        }
    }

    const auto page = spread(firstPage);
    const auto serial = spread(bySerial);
    const auto opened = spread(windowOpened);
    const auto letter = spread(firstLetter);
    const auto verdict = spread(noVerdict);
    const auto past = spread(whole);
    const auto letters = spread(typing);
    std::printf("database: %.1f MB for %d runs (%.0f bytes a run)\n", megabytes, runs,
                megabytes * 1e6 / runs);
    std::printf("first page (open + newest 100): median %.2f ms, p99 %.2f, max %.2f\n", page.median,
                page.p99, page.max);
    std::printf(
        "runs of one serial number (%zu found in 20 look-ups): median %.2f ms, p99 %.2f, "
        "max %.2f\n",
        found, serial.median, serial.p99, serial.max);
    std::printf("history window opened and drawn: median %.2f ms, p99 %.2f, max %.2f\n",
                opened.median, opened.p99, opened.max);
    std::printf("serial filter \"S\" (every run): median %.2f ms, p99 %.2f, max %.2f\n",
                letter.median, letter.p99, letter.max);
    std::printf("verdict filter no run has: median %.2f ms, p99 %.2f, max %.2f\n", verdict.median,
                verdict.p99, verdict.max);
    std::printf("a module's last run by its serial number: median %.2f ms, p99 %.2f, max %.2f\n",
                past.median, past.p99, past.max);
    std::printf(
        "a module's last run at each shorter part of its serial number (%zu): median %.2f ms, "
        "p99 %.2f, max %.2f\n",
        typing.size(), letters.median, letters.p99, letters.max);
    const bool met =
        serial.max < 50 && page.max < 300 && opened.max < 300 && megabytes < 100 && past.max < 50;
    std::printf("%s\n", met ? "goals met" : "GOAL MISSED");
    return met ? 0 : 1;
}
