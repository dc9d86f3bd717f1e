/*
 * Answers the history and report commands against stores that are already open: it lists runs,
 * pushes unsent ones to a second store and writes a JSON report. For the bench's own history,
 * openBenchStore runs first, and the store it hands back is used while its BenchHistory lives.
 * Listings go to the console's output, while notes and complaints stay apart from them, so a
 * script can parse what it reads. A store's failure is put into English here and ends as an exit
 * status.
 */
#include "cli/history_commands.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <limits>

#include "cli/exit_status.h"
#include "cli/text_table.h"
#include "history/batch_report.h"
#include "history/outbox.h"
#include "history/report_json.h"
#include "history/run_key.h"
#include "words/failure_words.h"

namespace {

using nlohmann::json;

int historyFailed(const Console& console, const std::string& why) {
    console.complain(why);
    return ExitStatus::Failed;
}

// CSV as a spreadsheet reads it: a cell with a comma, a quote or a line
// break quoted, its quotes doubled.
std::string csvCell(const std::string& text) {
    // Most text passes unchanged; a cell holding a"b,c comes out as "a""b,c".
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// The order must match the CSV header and the table headings in listHistory, which pair with these
// cells by position alone.
std::vector<std::string> cells(const RunSummary& run) {
    return {std::to_string(run.number),
            run.startedUtc,
            run.serial,
            run.model,
            run.operatorName,
            run.gas,
            std::string(verdictName(run.verdict)),
            run.sent ? "yes" : "no"};
}

}  // namespace

// Reads fixed positions (year at 0, month at 5, day at 8), so the text must already have the form
// YYYY-MM-DD; std::stoi throws where it finds no digits.
std::string utcOfLocalDay(const std::string& day) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so 2024-05-01 is stored as 124, 4, 1. On a
    // machine at UTC+8 the result is 2024-04-30T16:00:00Z.
    local.tm_year = std::stoi(day.substr(0, 4)) - 1900;
    local.tm_mon = std::stoi(day.substr(5, 2)) - 1;
    local.tm_mday = std::stoi(day.substr(8, 2));
    // A negative value lets mktime work out whether daylight saving holds on that day; a fixed 0
    // would move midnight by an hour in summer time.
    local.tm_isdst = -1;
    return utcText(std::chrono::system_clock::from_time_t(std::mktime(&local)));
}

Result<HistoryStore*> openBenchStore(BenchHistory& bench, const Console& console) {
    const Result<int> closed = bench.open();
    if (!closed) {
        return closed.failure();
    }
    if (*closed > 0) {
        console.err << "已标为中断 marked " << *closed
                    << " run(s) interrupted: their program ended before they did\n";
    }
    return bench.store();
}

int listHistory(const Invocation& invocation, HistoryStore& store, const Console& console) {
    RunFilter filter;
    filter.serial = invocation.serial;
    filter.batch = invocation.batch;
    // The option names a local day but runs carry UTC starts, so the bound is converted before the
    // store compares them.
    if (!invocation.sinceDay.empty()) {
        filter.sinceUtc = utcOfLocalDay(invocation.sinceDay);
    }
    // The largest int, so that in practice the limit cuts no run off the list.
    filter.limit = std::numeric_limits<int>::max();
    const Result<std::vector<RunSummary>> runs = store.listRuns(filter);
    if (!runs) {
        return historyFailed(console, inEnglish(runs.failure()));
    }
    // Tested before CSV, so JSON wins when both are asked for.
    if (invocation.json) {
        json list = json::array();
        for (const RunSummary& run : *runs) {
            list.push_back({{"run", run.number},
                            {"key", run.key},
                            {"started", run.startedUtc},
                            {"serial", run.serial},
                            {"model", run.model},
                            {"operator", run.operatorName},
                            {"gas", run.gas},
                            {"verdict", std::string(verdictName(run.verdict))},
                            {"sent", run.sent},
                            {"batch", run.batch}});
        }
        console.print({{"runs", list}});
        return ExitStatus::Done;
    }
    if (invocation.csvList) {
        console.out << "run,started,serial,model,operator,gas,verdict,sent\r\n";
        for (const RunSummary& run : *runs) {
            std::string line;
            for (const std::string& cell : cells(run)) {
                // An empty line marks the first cell, which takes no comma. This holds because the
                // first cell is the run number, which is never empty text.
                line += (line.empty() ? "" : ",") + csvCell(cell);
            }
            console.out << line << "\r\n";
        }
        return ExitStatus::Done;
    }
    std::vector<std::vector<std::string>> rows = {{"编号 run", "开始 started (UTC)",
                                                   "序列号 serial", "型号 model", "操作员 operator",
                                                   "气体 gas", "结论 verdict", "已发送 sent"}};
    for (const RunSummary& run : *runs) {
        rows.push_back(cells(run));
    }
    console.out << alignedTable(rows);
    return ExitStatus::Done;
}

int pushHistory(HistoryStore& local, HistoryStore& shared, const Console& console) {
    const PushResult pushed = pushUnsent(local, shared);
    // Failures are told one by one ahead of the totals, so a partly successful push still reports
    // what went.
    for (const Failure& why : pushed.failures) {
        console.complain("not sent: " + inEnglish(why));
    }
    console.err << "已发送 sent " << pushed.sent << " run(s)";
    if (pushed.alreadyThere > 0) {
        console.err << ", " << pushed.alreadyThere << " already there";
    }
    console.err << '\n';
    // Runs the shared store already had do not count as failures.
    return pushed.failures.empty() ? ExitStatus::Done : ExitStatus::Failed;
}

int writeJsonReport(const Invocation& invocation, HistoryStore& store, const Console& console) {
    std::string document;
    if (invocation.batch.empty()) {
        const Result<Run> run = store.loadRun(invocation.run);
        if (!run) {
            return historyFailed(console, inEnglish(run.failure()));
        }
        document = reportJson(*run, inEnglish);
    } else {
        const Result<std::vector<Run>> runs = loadBatch(store, invocation.batch);
        if (!runs) {
            return historyFailed(console, inEnglish(runs.failure()));
        }
        document = batchReportJson(invocation.batch, *runs, inEnglish);
    }
    // Opened only once the document is complete, because trunc empties an existing file: a run or
    // batch that cannot be loaded leaves the old report as it was.
    std::ofstream file(invocation.jsonFile, std::ios::binary | std::ios::trunc);
    file << document;
    // Closing flushes the buffered text, so a full disk may show only here. The stream keeps its
    // failed state, so the one test below covers opening, writing and closing.
    file.close();
    if (!file) {
        return historyFailed(console, "cannot write " + invocation.jsonFile);
    }
    return ExitStatus::Done;
}
