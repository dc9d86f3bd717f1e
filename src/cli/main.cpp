#include <QCoreApplication>
#include <QTextStream>

#include <unistd.h>

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/calibrate_command.h"
#include "cli/cli_port.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/history_access.h"
#include "cli/history_commands.h"
#include "cli/pdf_report_helper.h"
#include "cli/reports.h"
#include "qthistory/history_location.h"
#include "qtserial/port_listing.h"
#include "qtserial/qt_line_clock.h"
#include "qtserial/stop_signals.h"

namespace {

// The history that history and report read; the bench's own has the runs
// its programs left open closed first. Nothing, once said why, when it did
// not open.
std::unique_ptr<SqlHistoryStore> readableHistory(const Invocation& invocation,
                                                 const Console& console) {
    auto store = openHistoryToRead(invocation);
    if (!store) {
        console.complain(store.error());
        return nullptr;
    }
    if (invocation.historyUrl.empty()) {
        closeInterruptedRuns(**store, console);
    }
    return std::move(*store);
}

int history(const Invocation& invocation, const Console& console) {
    if (!invocation.push) {
        const auto store = readableHistory(invocation, console);
        return store ? listHistory(invocation, *store, console) : ExitStatus::Failed;
    }
    const std::string url = sharedHistoryUrl(invocation);
    if (url.empty()) {
        console.complain("no shared history to send to: give --history URL, or history=URL in " +
                         settingsPath().toStdString());
        return ExitStatus::Usage;
    }
    auto local = openBenchHistory();
    if (!local) {
        console.complain(local.error());
        return ExitStatus::Failed;
    }
    closeInterruptedRuns(**local, console);
    auto shared = openSharedHistory(QString::fromStdString(url));
    if (!shared) {
        console.complain(shared.error());
        return ExitStatus::Failed;
    }
    return pushHistory(**local, **shared, console);
}

// The PDF is drawn by the helper, which reads the history itself, after the
// runs left open were closed here.
int report(const Invocation& invocation, const Console& console) {
    const auto store = readableHistory(invocation, console);
    if (!store) {
        return ExitStatus::Failed;
    }
    if (!invocation.jsonFile.empty()) {
        if (const int status = writeJsonReport(invocation, *store, console);
            status != ExitStatus::Done) {
            return status;
        }
    }
    return invocation.pdfFile.empty() ? ExitStatus::Done
                                      : writePdfThroughHelper(invocation, console);
}

// The run goes into the bench's own history first; a shared history gets it
// afterwards, and when it cannot, at the next push.
int calibrate(const Invocation& invocation, CommPort& port, LineClock& clock,
              const Console& console) {
    auto local = openBenchHistory();
    if (!local) {
        console.complain(local.error() + "; the run goes on without the history");
    } else {
        closeInterruptedRuns(**local, console);
    }
    const int status =
        runCalibrate(invocation, port, clock, console, std::cin, local ? local->get() : nullptr);
    const std::string url = sharedHistoryUrl(invocation);
    if (local && !url.empty()) {
        auto shared = openSharedHistory(QString::fromStdString(url));
        if (!shared) {
            console.complain(shared.error() + "; the run is kept here and sent at the next push");
        } else if (pushHistory(**local, **shared, console) != ExitStatus::Done) {
            console.complain("the run is kept here and sent at the next push");
        }
    }
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    QCoreApplication application(argc, argv);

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

    if (invocation.command == Command::Ports) {
        if (invocation.json) {
            console.print(portsJson(portTable()));
        } else {
            QTextStream out(stdout);
            listPorts(out);
        }
        return ExitStatus::Done;
    }
    if (invocation.command == Command::History) {
        return history(invocation, console);
    }
    if (invocation.command == Command::Report) {
        return report(invocation, console);
    }
    if (invocation.command == Command::Calibrate) {
        if (const auto refused =
                refuseCalibration(invocation, localToday(), ::isatty(STDIN_FILENO) == 1)) {
            console.complain(*refused);
            return ExitStatus::Usage;
        }
    }
    if (const std::optional<std::string> bad = readFiles(invocation)) {
        console.complain(*bad);
        return ExitStatus::Usage;
    }
    CliPort port;
    if (const std::optional<std::string> closed = port.open(invocation.port)) {
        console.complain(*closed);
        return ExitStatus::PortClosed;
    }
    if (invocation.command == Command::Calibrate) {
        return calibrate(invocation, port.port(), clock, console);
    }
    return runModuleCommand(invocation, port.port(), clock, console);
}
