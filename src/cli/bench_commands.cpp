/*
 * Reads a bench's modules once or round after round and turns what arrives into tables, JSON, CSV
 * rows and an exit status. Both commands build a BenchPolling, connect lambdas to its signals and
 * hand it to deliverUntilDone, which starts it, waits on the clock and stops it. The lambdas
 * gather results in the command's own locals, which are declared before the polling so that they
 * outlive it. The exit status is worked out only once the wait is over.
 */
#include "cli/bench_commands.h"

#include <QObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "cli/exit_status.h"
#include "cli/reports.h"
#include "client/reading_text.h"
#include "measure/csv_file.h"
#include "measure/local_time.h"
#include "measure/wall_clock.h"
#include "qtbench/bench_polling.h"
#include "words/failure_words.h"

namespace {

using namespace std::chrono_literals;

// Lets the lines deliver until they have finished, a stop signal came, the
// end (on the clock) is passed or `more` says no.
void deliverUntilDone(BenchPolling& polling, LineClock& clock, const Console& console,
                      std::optional<std::int64_t> endUs, const std::function<bool()>& more) {
    // Set by the lines' end. The wake beside it makes the loop look at the flag at once instead of
    // when the current wait runs out.
    bool finished = false;
    const QMetaObject::Connection ended = QObject::connect(&polling, &BenchPolling::finished, [&] {
        finished = true;
        clock.wake();
    });
    polling.start();
    // A wake does not say who caused it, so all the conditions are tested again after each wait.
    while (!finished && !console.cancelled() && more() && (!endUs || clock.nowUs() < *endUs)) {
        // A stop signal or the lines' end wakes the wait.
        const std::int64_t inASecond = clock.nowUs() + 1'000'000;
        // No wait is longer than a second, so the conditions are looked at even when nothing wakes
        // the clock. With the end 2.5 s away, undisturbed waits finish near 1 s, 2 s and 2.5 s.
        clock.waitUntil(endUs ? std::min(*endUs, inASecond) : inASecond);
    }
    // Reached on every way out of the loop, also when the lines have not finished.
    polling.stop();
    // The lambda refers to this function's `finished`, while `polling` belongs to the caller and
    // lives on, so the connection must not outlast this call.
    QObject::disconnect(ended);
}

std::string moduleName(const BenchModule& module) {
    return module.port + " station " + std::to_string(module.station);
}

// The long form of poll --bench's CSV: a row a reading, answered or not.
const std::vector<std::string> kCsvHeader = {"time",          "port", "station", "serial",
                                             "concentration", "unit", "voltage", "verdict"};

// The concentration and the voltage as the record's file of one module
// writes them.
std::vector<std::string> csvRow(const std::string& time, const BenchModule& module,
                                const BenchSample& sample) {
    // The fields follow the order of kCsvHeader. A module without a serial number gets an empty
    // field, so the later columns stay in place.
    std::vector<std::string> row = {time, module.port, std::to_string(module.station),
                                    module.serial.value_or("")};
    if (const Result<ModuleReading>& reading = sample.reading.reading) {
        const auto shown = shownValueTexts(*reading);
        row.push_back(shown[kConcentrationRegister]);
        row.push_back(std::string(unitText(reading->parameters[kUnitTypeParameter])));
        row.push_back(shown[kVoltageRegister]);
    } else {
        // Three empty fields stand in for concentration, unit and voltage, keeping the row at the
        // header's eight columns: 4 + 3 + 1.
        row.insert(row.end(), 3, "");
    }
    row.emplace_back(outcomeName(sample.reading.outcome));
    return row;
}

}  // namespace

int runBenchRead(const Invocation& invocation, LineClock& clock, const Console& console) {
    const Bench& bench = invocation.bench;
    // An empty entry means no sample came for that module, which is different from a sample whose
    // Result holds a failure.
    std::vector<std::optional<Result<ModuleReading>>> read(bench.modules.size());
    std::vector<std::optional<Failure>> lineFailures(bench.lines.size());
    BenchPolling polling(bench, 0ms);
    // A single round lets the polling finish by itself, which is what ends the wait below.
    polling.setRounds(1);
    QObject::connect(&polling, &BenchPolling::sampled, [&read](const BenchSample& sample) {
        read[sample.module] = sample.reading.reading;
    });
    QObject::connect(&polling, &BenchPolling::lineFailed,
                     [&](std::size_t line, const Failure& reason) {
                         lineFailures[line] = reason;
                         console.complain(bench.lines[line].port + ": " + inEnglish(reason));
                     });
    // There is no end time and no further condition: only the lines' end or a stop signal ends
    // this wait.
    deliverUntilDone(polling, clock, console, std::nullopt, [] { return true; });

    bool allAnswered = true;
    std::vector<std::pair<BenchModule, Result<ModuleReading>>> modules;
    for (std::size_t m = 0; m < bench.modules.size(); ++m) {
        const BenchModule& module = bench.modules[m];
        if (read[m]) {
            modules.emplace_back(module, *read[m]);
            if (!*read[m]) {
                console.complain(moduleName(module) + ": " + inEnglish(read[m]->failure()));
            }
        } else {
            // A module without a sample takes the reason its line failed with, or counts as
            // cancelled when the line did not fail. The position found indexes lineFailures, so
            // each module's port must be that of a line in the bench. Nothing is complained of
            // here, as the line's failure was told when it came.
            const auto line = std::ranges::find(bench.lines, module.port, &BenchLine::port);
            const std::optional<Failure>& lineFailure =
                lineFailures[std::size_t(line - bench.lines.begin())];
            modules.emplace_back(module,
                                 lineFailure.value_or(Failure(FailureCode::CancelledBeforeRead)));
        }
        // Both branches have just appended this module's entry, so back() is its result.
        allAnswered = allAnswered && modules.back().second.ok();
    }
    if (invocation.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [module, reading] : modules) {
            list.push_back(benchReadingJson(module, reading));
        }
        console.print({{"modules", list}});
    } else {
        console.out << benchReadTable(modules);
    }
    if (console.cancelled()) {
        console.complain("cancelled before every module was read");
    }
    return allAnswered ? ExitStatus::Done : ExitStatus::Failed;
}

int runBenchPoll(const Invocation& invocation, LineClock& clock, const Console& console) {
    const Bench& bench = invocation.bench;
    CsvFile file;
    // The file is opened before the polling starts, so one that cannot be opened ends the command
    // before anything is read.
    if (!invocation.csv.empty()) {
        if (const Result<void> opened = file.open(invocation.csv, kCsvHeader); !opened) {
            console.complain(invocation.csv + ": " + inEnglish(opened.failure()));
            return ExitStatus::Usage;
        }
    }
    // Keeps the first write failure. Once it is set no more rows are written, and it decides the
    // exit status.
    std::optional<std::string> fileFailure;
    bool allAnswered = true;

    BenchPolling polling(bench, std::chrono::milliseconds(invocation.intervalMs));
    polling.setRounds(invocation.count);
    QObject::connect(&polling, &BenchPolling::sampled, [&](const BenchSample& sample) {
        const BenchModule& module = bench.modules[sample.module];
        const Result<ModuleReading>& reading = sample.reading.reading;
        // Worked out once, so the printed line and the CSV row of a sample carry the same time.
        // The table row skips the first 11 characters, the date and its separator, and takes 12,
        // as in 09:08:07.123.
        const std::string time = isoLocalTime(epochMs(sample.at));
        if (invocation.json) {
            nlohmann::json line = benchReadingJson(module, reading);
            line["time"] = time;
            console.print(line);
        } else if (reading) {
            // Hours to milliseconds of the local time.
            console.out << benchPollRow(bench, time.substr(11, 12), module, *reading) << '\n'
                        << std::flush;
        }
        // In text mode a failed reading gets no table row, only this complaint; with JSON it is
        // printed as an object as well.
        if (!reading) {
            allAnswered = false;
            console.complain(moduleName(module) + ": " + inEnglish(reading.failure()));
        }
        if (file.isOpen() && !fileFailure) {
            if (const Result<void> written = file.write(csvRow(time, module, sample)); !written) {
                fileFailure = inEnglish(written.failure());
                // Lets the loop in deliverUntilDone ask `more` at once, which then ends the run.
                clock.wake();
            }
        }
    });
    QObject::connect(&polling, &BenchPolling::lineFailed,
                     [&](std::size_t line, const Failure& reason) {
                         allAnswered = false;
                         console.complain(bench.lines[line].port + ": " + inEnglish(reason));
                     });

    std::optional<std::int64_t> endUs;
    if (invocation.durationS) {
        // The clock counts in microseconds: a duration of 1.5 becomes 1500000 added to the present
        // time.
        endUs = clock.nowUs() + std::llround(*invocation.durationS * 1e6);
    }
    if (!invocation.json) {
        console.out << benchPollHeading(bench) << '\n' << std::flush;
    }
    deliverUntilDone(polling, clock, console, endUs, [&fileFailure] { return !fileFailure; });
    // A file that failed outweighs the readings: the status is Failed even if every module
    // answered.
    if (fileFailure) {
        console.complain(invocation.csv + ": " + *fileFailure);
        return ExitStatus::Failed;
    }
    return allAnswered ? ExitStatus::Done : ExitStatus::Failed;
}
