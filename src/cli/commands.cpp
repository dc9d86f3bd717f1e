/*
 * Carries out one parsed invocation and turns its outcome into an exit status. readFiles comes
 * first, since it stores the parameter set or bench that a later run takes from the invocation.
 * runModuleCommand then sets up a single ModuleClient with its patience, cancel check and baud
 * rate, and passes it to the function for the command; a bench scan branches off earlier because
 * it spans several ports. The functions here send results to console.out, as JSON or as text, and
 * complaints through console.complain, so a script can read the one without the other.
 */
#include "cli/commands.h"

#include <chrono>
#include <filesystem>
#include <memory>

#include "cli/assign_command.h"
#include "cli/cli_port.h"
#include "cli/exit_status.h"
#include "cli/parameter_arguments.h"
#include "cli/poll_command.h"
#include "cli/reports.h"
#include "cli/sweep_commands.h"
#include "client/module_search.h"
#include "client/parameter_file.h"
#include "words/failure_words.h"

// An absent --timeout leaves the turnaround that Patience starts with, while retries is copied
// whether or not it was given. A timeout of 250 ms becomes 250,000 µs.
Patience patienceOf(const Invocation& invocation) {
    Patience patience;
    if (invocation.timeoutMs) {
        // Widened before the multiplication: 3,000,000 ms makes 3,000,000,000 µs, which a signed
        // 32-bit integer cannot hold.
        patience.turnaroundUs = std::int64_t{*invocation.timeoutMs} * 1000;
    }
    patience.retries = invocation.retries;
    return patience;
}

namespace {

// Returns the status as well as complaining, so that a caller can report and leave in one return
// statement.
int failed(const Console& console, const std::string& why) {
    console.complain(why);
    return ExitStatus::Failed;
}

int read(const Invocation& invocation, ModuleClient& client, const Console& console) {
    const Result<ModuleReading> reading = client.readRegisters(invocation.station);
    if (!reading) {
        return failed(console, inEnglish(reading.failure()));
    }
    if (invocation.json) {
        console.print(readingJson(*reading));
    } else {
        console.out << readingTable(*reading);
    }
    return ExitStatus::Done;
}

// Without a given baud rate the plan keeps its own list of rates; with one, that list is replaced
// by the single rate. The sweep's turnaround is read back from the client, so runModuleCommand
// must have set the patience before this runs.
int scan(const Invocation& invocation, ModuleClient& client, const Console& console) {
    SearchPlan plan;
    if (invocation.baudGiven) {
        plan.rates = {invocation.baud};
    }
    if (invocation.timeoutMs) {
        // A module slow enough to need a longer wait needs it in the sweep too.
        plan.sweepTurnaroundUs = client.line().patience.turnaroundUs;
    }
    const auto progress = [&console](const SearchProgress& at) {
        console.showProgress("查找 searching: " + std::to_string(at.baud) + " baud, station " +
                             std::to_string(at.station) + " (" + std::to_string(at.done) + "/" +
                             std::to_string(at.total) + ")");
    };
    const Result<std::vector<FoundModule>> found = findModule(client, plan, progress);
    // Clears the progress line before the outcome is looked at, so that neither a complaint nor a
    // table starts on the remains of it.
    console.endProgress();
    if (!found) {
        return failed(console, "searching: " + inEnglish(found.failure()));
    }
    // An empty search still prints its JSON object, so a script gets an answer to parse, while the
    // table is left out. Both then end in the same complaint and a Failed status.
    if (invocation.json) {
        console.print(searchJson(*found));
    } else if (!found->empty()) {
        console.out << searchTable(*found);
    }
    if (found->empty()) {
        return failed(console, "no module answered");
    }
    return ExitStatus::Done;
}

// The changes come as a separate argument because they have two sources: the command line for
// write and preset, the parameter file for load.
int write(const Invocation& invocation, const ParameterChanges& changes, ModuleClient& client,
          const Console& console) {
    console.showProgress("写入 writing and reading back, station " +
                         std::to_string(invocation.station) + " …");
    const ParameterWrite report = client.writeParameters(invocation.station, changes);
    console.endProgress();
    // The report is printed before its result is checked, so a write that failed still shows what
    // the report holds, and only then complains.
    if (invocation.json) {
        console.print(writeJson(invocation.station, report));
    } else {
        console.out << writeTable(report);
    }
    if (!report.result) {
        return failed(console, inEnglish(report.result.failure()));
    }
    return ExitStatus::Done;
}

// The file is written only after a complete reading, so a module that does not answer leaves the
// file as it was. The reading is printed last, once the file has been saved.
int save(const Invocation& invocation, ModuleClient& client, const Console& console) {
    const Result<ModuleReading> reading = client.readRegisters(invocation.station);
    if (!reading) {
        return failed(console, inEnglish(reading.failure()));
    }
    ParameterSet set;
    set.values = reading->parameters;
    // The unit's text is derived from the unit type parameter of this same reading, so the two
    // agree in the file.
    set.unit = std::string(unitText(reading->parameters[kUnitTypeParameter]));
    set.station = reading->station;
    // Rounded down to whole seconds: 10:15:07.9 is kept as 10:15:07.
    set.saved = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const Result<void> saved = saveParameterSet(invocation.file, set);
    if (!saved) {
        return failed(console, inEnglish(saved.failure()));
    }
    if (invocation.json) {
        console.print(savedJson(invocation.file, *reading));
    } else {
        console.out << readingTable(*reading);
    }
    return ExitStatus::Done;
}

// Differences are printed first and then also give the Failed status, so a script can test for
// equality by the exit status alone. A failed read gives the same status but prints nothing to
// console.out.
int diff(const Invocation& invocation, ModuleClient& client, const Console& console) {
    const Result<ParameterValues> held = client.readParameters(invocation.station);
    if (!held) {
        return failed(console, inEnglish(held.failure()));
    }
    const ParameterValues& inFile = invocation.fileSet.values;
    if (invocation.json) {
        console.print(diffJson(invocation.file, invocation.station, inFile, *held));
    } else {
        console.out << diffTable(inFile, *held);
    }
    if (inFile != *held) {
        return failed(console, "the module differs from " + invocation.file);
    }
    return ExitStatus::Done;
}

int address(const Invocation& invocation, ModuleClient& client, const Console& console) {
    const Result<void> changed = client.changeAddress(invocation.station, invocation.newAddress);
    if (!changed) {
        return failed(console, inEnglish(changed.failure()));
    }
    if (invocation.json) {
        // "station" is where the module answers from now on: a move from 1 to 5 prints station 5,
        // previous 1.
        console.print({{"station", invocation.newAddress}, {"previous", invocation.station}});
    } else {
        console.out << movedText(invocation.station, invocation.newAddress) << "\n";
    }
    return ExitStatus::Done;
}

// bench scan: the first line is the port main opened, the others are opened
// here, every one before any is swept, so that a line that cannot be opened
// is known before minutes are spent on the others.
int benchScan(const Invocation& invocation, CommPort& first, LineClock& clock, Console& console) {
    std::vector<LineToSweep> lines = {{invocation.ports.front(), first, clock}};
    // Owns the further ports until runBenchScan has returned. Holding them by pointer keeps each
    // CliPort at its address while the vector grows, so what lines took from port() stays good.
    std::vector<std::unique_ptr<CliPort>> others;
    // Starts at 1 because the front port is already open and in lines. If an open fails, the
    // return destroys the ports opened so far.
    for (std::size_t i = 1; i < invocation.ports.size(); ++i) {
        auto port = std::make_unique<CliPort>();
        if (const Result<void> opened = port->open(invocation.ports[i]); !opened) {
            console.complain(invocation.ports[i] + ": " + inEnglish(opened.failure()));
            return ExitStatus::PortClosed;
        }
        // Must come before the move below, which leaves port null.
        lines.push_back({invocation.ports[i], port->port(), clock});
        others.push_back(std::move(port));
    }
    return runBenchScan(invocation, lines, console);
}

}  // namespace

std::optional<std::string> readFiles(Invocation& invocation) {
    switch (invocation.command) {
        case Command::Load:
        case Command::Diff: {
            Result<ParameterSet> set = loadParameterSet(invocation.file);
            if (!set) {
                return inEnglish(set.failure());
            }
            invocation.fileSet = *set;
            return std::nullopt;
        }
        case Command::Save: {
            // Made absolute first because a bare name such as "set.json" has an empty parent path;
            // this way the current folder is the one checked.
            const std::filesystem::path folder =
                std::filesystem::absolute(invocation.file).parent_path();
            std::error_code error;
            // With an error code the check does not throw: a folder that cannot be examined counts
            // as not there and ends in the message below.
            if (!std::filesystem::is_directory(folder, error)) {
                return "cannot write " + invocation.file + ": there is no folder " +
                       folder.string();
            }
            return std::nullopt;
        }
        case Command::Assign:
            return readAssignBench(invocation);
        case Command::Read:
        case Command::Poll:
        case Command::Calibrate: {
            // The bench file is optional for these commands; without one, invocation.bench stays
            // as it was.
            if (invocation.benchFile.empty()) {
                return std::nullopt;
            }
            Result<Bench> bench = loadBench(invocation.benchFile);
            if (!bench) {
                return inEnglish(bench.failure());
            }
            invocation.bench = std::move(*bench);
            return std::nullopt;
        }
        case Command::BenchScan: {
            // A bench file may hold serial numbers typed in by hand: a sweep
            // does not write over one.
            std::error_code error;
            if (std::filesystem::exists(invocation.output, error)) {
                return invocation.output + " is there already: bench scan writes a new file";
            }
            const std::filesystem::path folder =
                std::filesystem::absolute(invocation.output).parent_path();
            if (!std::filesystem::is_directory(folder, error)) {
                return "cannot write " + invocation.output + ": there is no folder " +
                       folder.string();
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

int runModuleCommand(const Invocation& invocation, CommPort& port, LineClock& clock,
                     Console& console) {
    // Handled before the client is built, because the sweep works on a list of lines rather than
    // on this port alone.
    if (invocation.command == Command::BenchScan) {
        return benchScan(invocation, port, clock, console);
    }
    ModuleClient client(port, clock);
    // Patience and the cancel check are set before the first use of the line, so they hold for
    // whatever the command does next.
    client.line().patience = patienceOf(invocation);
    client.setCancel(console.cancelled);
    if (const Result<void> rate = client.line().setRate(invocation.baud); !rate) {
        return failed(console, inEnglish(rate.failure()));
    }
    switch (invocation.command) {
        case Command::Scan:
            return invocation.all ? runScanAll(invocation, client, console)
                                  : scan(invocation, client, console);
        case Command::Read:
            return read(invocation, client, console);
        case Command::Poll:
            return runPoll(invocation, client, port, clock, console);
        case Command::Write:
        case Command::Preset:
            return write(invocation, invocation.changes, client, console);
        case Command::Load:
            // A load is a write whose changes come from the file, so it shares the read-back
            // report and exit status with write. It relies on readFiles having filled fileSet.
            return write(invocation, changesTo(invocation.fileSet.values), client, console);
        case Command::Save:
            return save(invocation, client, console);
        case Command::Diff:
            return diff(invocation, client, console);
        case Command::Address:
            return address(invocation, client, console);
        case Command::Ports:
        case Command::Calibrate:
        case Command::History:
        case Command::Report:
        case Command::Restore:
        case Command::BenchScan:
        case Command::Assign:
            break;  // main runs these, and bench scan runs above: they need more than the line
    }
    // Reached by the commands that break out of the switch; the client has been set up by then,
    // but no command function has run.
    return ExitStatus::Usage;
}
