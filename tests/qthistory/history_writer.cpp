// Writes a sample run into a history database step by step, saying on
// stdout after each commit what it committed, and then waits on stdin after
// step STOP (-1: right after the run began) to be killed there.
//   history_writer DATABASE STOP
// Or writes RUNS whole runs one after the other, as fast as it can, beside
// other programs writing theirs; exit status 1 at the first refusal.
//   history_writer DATABASE --runs RUNS

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

#include "history/run_key.h"
#include "qthistory/sql_history_store.h"
#include "sample_run.h"
#include "words/failure_words.h"

namespace {

void say(const std::string& line) {
    std::cout << line << std::endl;
}

void waitToBeKilled() {
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
}

int writeWholeRuns(SqlHistoryStore& store, int runs) {
    const auto steps = sampleRunSteps(1);
    for (int i = 0; i < runs; ++i) {
        Run header = sampleRunHeader(1);
        header.key = newRunKey();
        const auto number = store.beginRun(header);
        if (!number) {
            std::cerr << inChinese(number.failure()) << '\n';
            return 1;
        }
        for (const auto& step : steps) {
            if (auto done = store.commitStep(*number, step); !done) {
                std::cerr << inChinese(done.failure()) << '\n';
                return 1;
            }
        }
        if (auto done =
                store.endRun(*number, Verdict::Passed, std::nullopt, "2024-05-01T08:36:05Z");
            !done) {
            std::cerr << inChinese(done.failure()) << '\n';
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool wholeRuns = argc == 4 && std::string(argv[2]) == "--runs";
    if (argc != 3 && !wholeRuns) {
        std::cerr << "usage: history_writer DATABASE STOP | history_writer DATABASE --runs RUNS\n";
        return 2;
    }
    auto store = SqlHistoryStore::openSqlite(QString::fromLocal8Bit(argv[1]));
    if (!store) {
        std::cerr << inChinese(store.failure()) << '\n';
        return 1;
    }
    if (wholeRuns) {
        return writeWholeRuns(**store, std::stoi(argv[3]));
    }
    const int stop = std::stoi(argv[2]);
    Run header = sampleRunHeader(1);
    header.key = newRunKey();  // a run of its own, however many writers share the history
    auto number = (*store)->beginRun(header);
    if (!number) {
        std::cerr << inChinese(number.failure()) << '\n';
        return 1;
    }
    say("run " + std::to_string(*number));
    if (stop < 0) {
        waitToBeKilled();
    }
    const auto steps = sampleRunSteps(1);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (auto done = (*store)->commitStep(*number, steps[i]); !done) {
            std::cerr << inChinese(done.failure()) << '\n';
            return 1;
        }
        say("step " + std::to_string(i));
        if (static_cast<int>(i) == stop) {
            waitToBeKilled();
        }
    }
    return (*store)->endRun(*number, Verdict::Passed, std::nullopt, "2024-05-01T08:36:05Z") ? 0 : 1;
}
