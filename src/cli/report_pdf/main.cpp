#include <QGuiApplication>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/history_access.h"
#include "history/batch_report.h"
#include "history/report.h"
#include "qthistory/pdf_report.h"
#include "words/failure_words.h"

namespace {

// The number the word is, whole; 0 for any other word.
std::int64_t runNumber(const std::string& word) {
    std::size_t used = 0;
    try {
        const std::int64_t number = std::stoll(word, &used);
        return used == word.size() ? number : 0;
    } catch (const std::exception&) {
        return 0;  // not a number, or too long for one
    }
}

// The report's pages: one run's, or a batch's summary and each of its runs'.
Result<std::vector<ReportContent>> reportPages(HistoryStore& store, const Invocation& invocation) {
    if (!invocation.batch.empty()) {
        const Result<std::vector<Run>> runs = loadBatch(store, invocation.batch);
        if (!runs) {
            return runs.failure();
        }
        return makeBatchReport(invocation.batch, *runs);
    }
    const Result<Run> run = store.loadRun(invocation.run);
    if (!run) {
        return run.failure();
    }
    return std::vector<ReportContent>{makeReport(*run)};
}

}  // namespace

// gasbench-report-pdf [--history URL] RUN|--batch ID FILE: the report of a
// run, or of a batch, from the history as an A4 PDF, for gasbench-cli
// report --pdf.
int main(int argc, char* argv[]) {
    // The page needs fonts, never a screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);

    std::vector<std::string> words(argv + 1, argv + argc);
    Invocation invocation;
    if (words.size() >= 2 && words[0] == "--history") {
        invocation.historyUrl = words[1];
        words.erase(words.begin(), words.begin() + 2);
    }
    if (words.size() == 3 && words[0] == "--batch") {
        invocation.batch = words[1];
        words.erase(words.begin(), words.begin() + 2);
    } else if (words.size() == 2) {
        invocation.run = runNumber(words[0]);
        words.erase(words.begin());
    }
    if (words.size() != 1 || (invocation.batch.empty() && invocation.run <= 0)) {
        std::cerr << "usage: gasbench-report-pdf [--history URL] RUN|--batch ID FILE\n";
        return ExitStatus::Usage;
    }

    auto store = openHistoryToRead(invocation);
    if (!store) {
        std::cerr << "gasbench-report-pdf: " << inEnglish(store.failure()) << '\n';
        return ExitStatus::Failed;
    }
    const Result<std::vector<ReportContent>> pages = reportPages(**store, invocation);
    if (!pages) {
        std::cerr << "gasbench-report-pdf: " << inEnglish(pages.failure()) << '\n';
        return ExitStatus::Failed;
    }
    const Result<void> written = writePdfReport(*pages, QString::fromStdString(words.back()));
    if (!written) {
        std::cerr << "gasbench-report-pdf: " << inEnglish(written.failure()) << '\n';
        return ExitStatus::Failed;
    }
    return ExitStatus::Done;
}
