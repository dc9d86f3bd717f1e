/*
 * Writes the values a recorded run found in its module back over the port the run names, and
 * reports what came of it. A single run and a batch both go through restoreOnItsPort, which opens
 * the port, sets up a client and leaves the writing to restoreRun. Every outcome travels as a
 * RunRestore: a write if one was tried, and a failure if there was one. The single form stops at
 * its failure, while the batch form records it as a row and goes on to the next run.
 */
#include "cli/restore_command.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/parameter_arguments.h"
#include "cli/reports.h"
#include "cli/text_table.h"
#include "words/failure_words.h"

namespace {

using nlohmann::json;

std::string runName(const Run& run) {
    return "run " + std::to_string(run.number);
}

// {"run", "port", "station", "serial", "restored", "error"?, and what the
// write set found, wanted and read back when it was tried}.
json restoreJson(const Run& run, const RunRestore& restore) {
    json result = {{"run", run.number},
                   {"port", run.port},
                   {"station", run.station},
                   {"serial", run.serial},
                   {"restored", restore.restored()}};
    if (restore.write) {
        // Only two members are taken over: the station is already in the result, and "restored"
        // and "error" tell the outcome of the whole restore, not just of the write.
        const json write = writeJson(static_cast<std::uint8_t>(run.station), *restore.write);
        result["rolledBack"] = write["rolledBack"];
        result["parameters"] = write["parameters"];
    }
    // A failure can come without a write, as when the port did not open or the run could not be
    // loaded.
    if (restore.failure) {
        result["error"] = inEnglish(*restore.failure);
    }
    return result;
}

}  // namespace

namespace {

// Opens `run`'s port through `open` and writes the run's values found back
// over it.
RunRestore restoreOnItsPort(const Run& run, const Invocation& invocation, const PortOpener& open,
                            LineClock& clock, const Console& console) {
    const Result<CommPort*> port = open(run.port);
    if (!port) {
        // No write was tried, so the first member stays empty. The port's own failure is carried
        // along as the cause.
        return {std::nullopt, Failure(FailureCode::RunNotRestored, {std::to_string(run.number)},
                                      {port.failure()})};
    }
    ModuleClient client(**port, clock);
    // Patience and cancel must be set before restoreRun, which does its work through this client.
    client.line().patience = patienceOf(invocation);
    client.setCancel(console.cancelled);
    console.showProgress("恢复 restoring " + runName(run) + ", " + run.port + " station " +
                         std::to_string(run.station) + " …");
    RunRestore restore = restoreRun(run, client);
    // Ends the progress line before the caller prints its table or complaint.
    console.endProgress();
    return restore;
}

int restoreOne(const Invocation& invocation, HistoryStore& history, const PortOpener& open,
               LineClock& clock, const Console& console) {
    const Result<Run> run = history.loadRun(invocation.run);
    if (!run) {
        // Without the run there is no port to open, so this ends with a message only, also under
        // --json.
        console.complain(inEnglish(run.failure()));
        return ExitStatus::Failed;
    }
    const RunRestore restore = restoreOnItsPort(*run, invocation, open, clock, console);
    if (invocation.json) {
        // One run is still wrapped in a "runs" array, so a reader of the JSON handles it like a
        // batch.
        console.print({{"runs", json::array({restoreJson(*run, restore)})}});
    } else {
        // Shown after a failed restore too, provided a write was tried, so that the values read
        // back can be seen.
        if (restore.write) {
            console.out << writeTable(*restore.write);
        }
        if (restore.restored()) {
            console.out << "恢复原始值 " << runName(*run) << " restored: " << run->port
                        << " station " << run->station << " holds its values found, read back\n";
        }
    }
    if (!restore.restored()) {
        console.complain(inEnglish(*restore.failure));
        return ExitStatus::Failed;
    }
    return ExitStatus::Done;
}

// Every run kept under the batch id, oldest first, each on its own port and
// station; one that cannot be put right leaves the others to go on.
int restoreBatch(const Invocation& invocation, HistoryStore& history, const PortOpener& open,
                 LineClock& clock, const Console& console) {
    RunFilter filter;
    filter.batch = invocation.batch;
    // Lifts the filter's limit, so that a large batch is not cut short.
    filter.limit = std::numeric_limits<int>::max();
    const Result<std::vector<RunSummary>> listed = history.listRuns(filter);
    if (!listed) {
        console.complain(inEnglish(listed.failure()));
        return ExitStatus::Failed;
    }
    // A batch without runs counts as failed, so a mistyped id does not pass for a completed
    // restore.
    if (listed->empty()) {
        console.complain("the history has no run of batch " + invocation.batch +
                         "; nothing written");
        return ExitStatus::Failed;
    }
    std::vector<std::int64_t> numbers;
    for (const RunSummary& summary : *listed) {
        numbers.push_back(summary.number);
    }
    // Run numbers stand for age: 12, 10, 11 is restored as 10, 11, 12. Where two runs name the
    // same module, the later run's values are written last.
    std::ranges::sort(numbers);
    json list = json::array();
    std::vector<std::vector<std::string>> rows = {
        {"运行 run", "端口 port", "站号 station", "序列号 serial", "结果 result", "原因 reason"}};
    std::size_t notRestored = 0;
    for (const std::int64_t number : numbers) {
        Run run;
        // Set before loading, so a run that cannot be loaded still appears under its number, with
        // its other fields at their defaults.
        run.number = number;
        RunRestore restore;
        // A load failure is put into the same form as a failed restore, so the counting and
        // reporting below treat both alike.
        if (const Result<Run> loaded = history.loadRun(number); !loaded) {
            restore.failure =
                Failure(FailureCode::RunNotRestored, {std::to_string(number)}, {loaded.failure()});
        } else {
            run = *loaded;
            restore = restoreOnItsPort(run, invocation, open, clock, console);
        }
        if (!restore.restored()) {
            ++notRestored;
        }
        // Each run gets an entry and a row whatever its outcome; both are collected because the
        // output is printed only after the loop.
        list.push_back(restoreJson(run, restore));
        rows.push_back({std::to_string(run.number), run.port, std::to_string(run.station),
                        run.serial, restore.restored() ? "restored" : "not restored",
                        restore.failure ? inEnglish(*restore.failure) : std::string()});
    }
    if (invocation.json) {
        console.print({{"batch", invocation.batch}, {"runs", list}});
    } else {
        console.out << "批次 batch " << invocation.batch << '\n' << alignedTable(rows);
    }
    // Comes after the report, so the restored runs are shown as well. With 2 failures among 5 runs
    // it says "2 of 5" and the exit status is Failed.
    if (notRestored > 0) {
        console.complain(std::to_string(notRestored) + " of " + std::to_string(numbers.size()) +
                         " runs of batch " + invocation.batch + " not restored");
        return ExitStatus::Failed;
    }
    return ExitStatus::Done;
}

}  // namespace

// A batch id, when given, takes precedence over a run number.
int runRestore(const Invocation& invocation, HistoryStore& history, const PortOpener& open,
               LineClock& clock, const Console& console) {
    return invocation.batch.empty() ? restoreOne(invocation, history, open, clock, console)
                                    : restoreBatch(invocation, history, open, clock, console);
}
