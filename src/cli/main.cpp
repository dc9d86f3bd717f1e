#include <QCoreApplication>
#include <QTextStream>

#include <unistd.h>

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/answer_input.h"
#include "cli/assign_command.h"
#include "cli/bench_calibrate_command.h"
#include "cli/bench_commands.h"
#include "cli/calibrate_command.h"
#include "cli/cli_port.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/history_access.h"
#include "cli/history_commands.h"
#include "cli/pdf_report_helper.h"
#include "cli/plan_refusal_text.h"
#include "cli/reports.h"
#include "cli/restore_command.h"
#include "measure/local_time.h"
#include "qthistory/bench_history.h"
#include "qthistory/history_location.h"
#include "qtserial/port_listing.h"
#include "qtserial/qt_line_clock.h"
#include "qtserial/stop_signals.h"
#include "session/plan_inputs.h"
#include "words/failure_words.h"

namespace {

// The history that history and report read: the one --history names, held
// in `shared`, else the bench's own, its runs left open closed first.
Result<HistoryStore*> readableHistory(const Invocation& invocation, BenchHistory& bench,
                                      std::unique_ptr<SqlHistoryStore>& shared,
                                      const Console& console) {
    if (invocation.historyUrl.empty()) {
        return openBenchStore(bench, console);
    }
    auto opened = openSharedHistory(QString::fromStdString(invocation.historyUrl));
    if (!opened) {
        return opened.failure();
    }
    shared = std::move(*opened);
    return static_cast<HistoryStore*>(shared.get());
}

int history(const Invocation& invocation, BenchHistory& bench, const Console& console) {
    if (!invocation.push) {
        std::unique_ptr<SqlHistoryStore> shared;
        const Result<HistoryStore*> store = readableHistory(invocation, bench, shared, console);
        if (!store) {
            console.complain(inEnglish(store.failure()));
            return ExitStatus::Failed;
        }
        return listHistory(invocation, **store, console);
    }
    const std::string url = sharedHistoryUrl(invocation);
    if (url.empty()) {
        console.complain("no shared history to send to: give --history URL, or history=URL in " +
                         settingsPath().toStdString());
        return ExitStatus::Usage;
    }
    const Result<HistoryStore*> local = openBenchStore(bench, console);
    if (!local) {
        console.complain(inEnglish(local.failure()));
        return ExitStatus::Failed;
    }
    auto shared = openSharedHistory(QString::fromStdString(url));
    if (!shared) {
        console.complain(inEnglish(shared.failure()));
        return ExitStatus::Failed;
    }
    return pushHistory(**local, **shared, console);
}

// The PDF is drawn by the helper, which reads the history itself, after the
// runs left open were closed here.
int report(const Invocation& invocation, BenchHistory& bench, const Console& console) {
    std::unique_ptr<SqlHistoryStore> shared;
    const Result<HistoryStore*> store = readableHistory(invocation, bench, shared, console);
    if (!store) {
        console.complain(inEnglish(store.failure()));
        return ExitStatus::Failed;
    }
    if (!invocation.jsonFile.empty()) {
        if (const int status = writeJsonReport(invocation, **store, console);
            status != ExitStatus::Done) {
            return status;
        }
    }
    return invocation.pdfFile.empty() ? ExitStatus::Done
                                      : writePdfThroughHelper(invocation, console);
}

// The run goes into the bench's own history first; a shared history gets it
// afterwards, and when it cannot, at the next push.
int calibrate(const Invocation& invocation, const CalibrationPlan& plan, CommPort& port,
              LineClock& clock, BenchHistory& bench, const Console& console,
              std::istream& answers) {
    const Result<HistoryStore*> local = openBenchStore(bench, console);
    if (!local) {
        console.complain(inEnglish(local.failure()) + "; the run goes on without the history");
    }
    const int status = runCalibrate(invocation, plan, port, clock, console, answers, local);
    const std::string url = sharedHistoryUrl(invocation);
    if (local && !url.empty()) {
        auto shared = openSharedHistory(QString::fromStdString(url));
        if (!shared) {
            console.complain(inEnglish(shared.failure()) +
                             "; the run is kept here and sent at the next push");
        } else if (pushHistory(**local, **shared, console) != ExitStatus::Done) {
            console.complain("the run is kept here and sent at the next push");
        }
    }
    return status;
}

// A run's line is opened when its run has been read: the history names it.
// The runs of a batch open theirs in turn, each closing the one before.
int restore(const Invocation& invocation, LineClock& clock, BenchHistory& bench,
            const Console& console) {
    const Result<HistoryStore*> store = openBenchStore(bench, console);
    if (!store) {
        console.complain(inEnglish(store.failure()));
        return ExitStatus::Failed;
    }
    CliPort port;
    const PortOpener open = [&port](const std::string& name) -> Result<CommPort*> {
        port.port().close();
        if (const Result<void> opened = port.open(name); !opened) {
            return opened.failure();
        }
        return &port.port();
    };
    return runRestore(invocation, **store, open, clock, console);
}

// Every module of the bench file (read with the other files), each run kept in the bench's own
// history, opened on the thread of the module's run.
int calibrateBench(const Invocation& invocation, const CalibrationPlan& plan, LineClock& clock,
                   BenchHistory& history, const Console& console, std::istream& answers) {
    // Opened here first, to close and tell the runs found interrupted.
    if (const Result<HistoryStore*> local = openBenchStore(history, console); !local) {
        console.complain(inEnglish(local.failure()) + "; the runs go on without the history");
    }
    const auto openHistory = []() -> Result<std::shared_ptr<HistoryStore>> {
        auto own = std::make_shared<BenchHistory>(defaultHistoryPath());
        const Result<HistoryStore*> store = own->store();
        if (!store) {
            return store.failure();
        }
        return std::shared_ptr<HistoryStore>(own, *store);
    };
    return runBenchCalibrate(invocation, plan, invocation.bench, clock, console, answers,
                             openHistory);
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Qt's own event loop, not GLib's: GLib signals its wake-up descriptor at
    // every wake of a waiting loop and every watch the port turns on or off,
    // a third of the system calls of a reading (docs/performance.md, "CPU
    // per reading, beside mbpoll"); Qt's coalesces them. Nothing here needs GLib.
    // The programs it starts (the PDF helper) choose their own.
    const bool dispatcherChosen = qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (!dispatcherChosen) {
        qputenv("QT_NO_GLIB", "1");
    }
    QCoreApplication application(argc, argv);
    if (!dispatcherChosen) {
        qunsetenv("QT_NO_GLIB");
    }

    ParsedCommandLine parsed = parseCommandLine(arguments);
    std::cout << parsed.out;
    std::cerr << parsed.err;
    if (!parsed.invocation) {
        return parsed.exitStatus;
    }
    Invocation& invocation = *parsed.invocation;

    QtLineClock clock;
    StopSignals stops([&clock] { clock.wake(); });
    Console console{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1,
                    [&stops] { return stops.stopAsked(); }};
    AnswerInput answerInput(STDIN_FILENO,
                            [&stops](int descriptor) { return stops.awaitReadable(descriptor); });
    std::istream answers(&answerInput);

    if (invocation.command == Command::Ports) {
        if (invocation.json) {
            console.print(portsJson(portTable()));
        } else {
            QTextStream out(stdout);
            listPorts(out);
        }
        return ExitStatus::Done;
    }
    BenchHistory bench(defaultHistoryPath());
    if (invocation.command == Command::History) {
        return history(invocation, bench, console);
    }
    if (invocation.command == Command::Report) {
        return report(invocation, bench, console);
    }
    if (invocation.command == Command::Restore) {
        return restore(invocation, clock, bench, console);
    }
    std::optional<CalibrationPlan> plan;
    if (invocation.command == Command::Calibrate) {
        PlanInputs inputs = invocation.calibration;
        inputs.today = localToday();
        auto planned = planFrom(inputs);
        if (const auto* refused = std::get_if<RefusedInput>(&planned)) {
            console.complain(refusalText(*refused));
            return ExitStatus::Usage;
        }
        plan = std::get<CalibrationPlan>(std::move(planned));
        if (plan->zero || plan->span) {
            if (!invocation.yes && ::isatty(STDIN_FILENO) != 1) {
                console.complain(
                    "no terminal to ask before writing: give --yes to write the proposed values");
                return ExitStatus::Usage;
            }
        }
    }
    if (const std::optional<std::string> bad = readFiles(invocation)) {
        console.complain(*bad);
        return ExitStatus::Usage;
    }
    // read, poll and calibrate of a bench open its lines themselves, each on
    // a thread of its own.
    if (invocation.command == Command::Read && !invocation.benchFile.empty()) {
        return runBenchRead(invocation, clock, console);
    }
    if (invocation.command == Command::Poll && !invocation.benchFile.empty()) {
        return runBenchPoll(invocation, clock, console);
    }
    if (invocation.command == Command::Calibrate && !invocation.benchFile.empty()) {
        return calibrateBench(invocation, *plan, clock, bench, console, answers);
    }
    CliPort port;
    if (const Result<void> opened = port.open(invocation.port); !opened) {
        console.complain(inEnglish(opened.failure()));
        return ExitStatus::PortClosed;
    }
    if (invocation.command == Command::Calibrate) {
        return calibrate(invocation, *plan, port.port(), clock, bench, console, answers);
    }
    if (invocation.command == Command::Assign) {
        return runAssign(invocation, port.port(), clock, console, answers,
                         ::isatty(STDIN_FILENO) == 1);
    }
    return runModuleCommand(invocation, port.port(), clock, console);
}
