#include <QGuiApplication>

#include <iostream>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/history_access.h"
#include "history/report.h"
#include "qthistory/pdf_report.h"
#include "words/failure_words.h"

// gasbench-report-pdf [--history URL] RUN FILE: the run's report from the
// history as an A4 PDF, for gasbench-cli report --pdf.
int main(int argc, char* argv[]) {
    // The page needs fonts, never a screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);

    std::vector<std::string> words(argv + 1, argv + argc);
    Invocation invocation;
    if (words.size() == 4 && words[0] == "--history") {
        invocation.historyUrl = words[1];
        words.erase(words.begin(), words.begin() + 2);
    }
    std::size_t used = 0;
    if (words.size() == 2) {
        try {
            invocation.run = std::stoll(words[0], &used);
        } catch (const std::exception&) {
            used = 0;  // not a number: the usage below
        }
    }
    if (words.size() != 2 || used != words[0].size() || invocation.run <= 0) {
        std::cerr << "usage: gasbench-report-pdf [--history URL] RUN FILE\n";
        return ExitStatus::Usage;
    }

    auto store = openHistoryToRead(invocation);
    if (!store) {
        std::cerr << "gasbench-report-pdf: " << inEnglish(store.failure()) << '\n';
        return ExitStatus::Failed;
    }
    const Result<Run> run = (*store)->loadRun(invocation.run);
    if (!run) {
        std::cerr << "gasbench-report-pdf: " << inEnglish(run.failure()) << '\n';
        return ExitStatus::Failed;
    }
    const Result<void> written = writePdfReport(makeReport(*run), QString::fromStdString(words[1]));
    if (!written) {
        std::cerr << "gasbench-report-pdf: " << inEnglish(written.failure()) << '\n';
        return ExitStatus::Failed;
    }
    return ExitStatus::Done;
}
