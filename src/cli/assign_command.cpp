/*
 * Moves new modules to free stations from the console and records them in a bench file when one is
 * named. readAssignBench() comes first: it fills invocation.bench, from which planOf() takes the
 * stations to avoid and ConsoleAssignment its working copy. runAssign() then sets up the client
 * and hands the loop to assignModules(), which calls back into ConsoleAssignment for messages,
 * serial numbers and saving. What the loop returns is turned into words by endingOf(), printed by
 * summarize() and finally weighed for the exit status.
 */
#include "cli/assign_command.h"

#include <algorithm>
#include <filesystem>

#include "bench/module_assignment.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/reports.h"
#include "cli/text_table.h"
#include "words/failure_words.h"

namespace {

std::string stationText(std::uint8_t station) {
    return "station " + std::to_string(station);
}

// The console's side of the loop: what happens on standard error, each
// module moved on standard output, the serial numbers from the input, and
// the bench file written after every module.
class ConsoleAssignment : public AssignmentFront {
public:
    // bench_ is a copy that grows with each module while the invocation stays as it was read. The
    // other arguments are held by reference and must outlive this object.
    ConsoleAssignment(const Invocation& invocation, const Console& console, std::istream& serials,
                      bool terminal)
        : invocation_(invocation),
          console_(console),
          serials_(serials),
          terminal_(terminal),
          bench_(invocation.bench) {}

    void told(const AssignmentEvent& event) override {
        const Invocation& i = invocation_;
        switch (event.step) {
            case AssignmentStep::Waiting:
                console_.err << "waiting for the next module at " << stationText(event.station)
                             << " (Ctrl+C to stop)\n"
                             << std::flush;
                break;
            case AssignmentStep::Unreadable:
                console_.complain(stationText(event.station) + ": " +
                                  std::string(kDamagedOnEveryTry) +
                                  "; nothing is written until one module answers there");
                break;
            case AssignmentStep::Taken:
                console_.err << stationText(event.station) << " is taken: something answers there\n"
                             << std::flush;
                break;
            case AssignmentStep::Moved:
                console_.out << movedText(i.fromStation, event.station) << '\n' << std::flush;
                break;
            case AssignmentStep::NotConfirmed:
                console_.complain(movedText(i.fromStation, event.station) + ": " +
                                  inEnglish(event.failure.value()) + "; " +
                                  stationText(event.station) +
                                  " is not given again, and the next module is the one at " +
                                  stationText(i.fromStation) + " after nothing answered there");
                break;
        }
    }

    // At a terminal the answer is typed after the question; a script reads
    // the question as a line of its own and then writes the answer.
    std::optional<std::string> serialOf(std::uint8_t station) override {
        console_.err << "serial number of the module at " << stationText(station)
                     << " (an empty line: none):" << (terminal_ ? ' ' : '\n') << std::flush;
        std::string line;
        // An answer that does not come (the end of input, Ctrl+C) ends the loop.
        if (!std::getline(serials_, line)) {
            // At a terminal the cursor still stands behind the question, so the next message needs
            // a fresh line. For a script the question already ended with one.
            if (terminal_) {
                console_.err << '\n';
            }
            return std::nullopt;
        }
        return line;
    }

    // Without a bench file there is nothing to save, and that counts as kept. False means the
    // module has been moved but the file does not have it.
    bool keep(const AssignedModule& module) override {
        if (invocation_.benchFile.empty()) {
            return true;
        }
        const std::string& port = invocation_.port;
        // The port gets its line entry once, with the first module kept on it; later modules find
        // it there.
        if (std::ranges::find(bench_.lines, port, &BenchLine::port) == bench_.lines.end()) {
            bench_.lines.push_back({port, invocation_.baud, {}});
        }
        // Each save writes the whole of bench_, so the file holds the modules it had before and
        // those moved so far, even if the loop is stopped after this one.
        bench_.modules.push_back({port, module.station, module.serial, std::nullopt, {}});
        if (const Result<void> saved = saveBench(invocation_.benchFile, bench_); !saved) {
            console_.complain(inEnglish(saved.failure()));
            return false;
        }
        return true;
    }

private:
    const Invocation& invocation_;
    const Console& console_;
    std::istream& serials_;
    bool terminal_;
    Bench bench_;
};

AssignmentPlan planOf(const Invocation& invocation) {
    AssignmentPlan plan;
    plan.from = invocation.fromStation;
    plan.first = invocation.firstStation;
    plan.count = invocation.moduleCount;
    for (const BenchModule& module : invocation.bench.modules) {
        // Station numbers matter only within one port: a module at station 5 on another port does
        // not keep 5 from being given here.
        if (module.port == invocation.port) {
            plan.reserved.push_back(module.station);
        }
    }
    return plan;
}

// How the loop ended, and why when it was not as asked.
struct Ending {
    std::string how;
    std::optional<std::string> failure;
};

// A failure text in the result makes the command fail. The end of input and a cancel carry none,
// so they are ordinary ways to finish unless --count asked for more modules.
Ending endingOf(const Invocation& invocation, const AssignmentRun& run) {
    switch (run.end) {
        case AssignmentEnd::Counted:
            return {"done", std::nullopt};
        case AssignmentEnd::InputEnded:
            return {"the end of input", std::nullopt};
        case AssignmentEnd::Cancelled:
            return {"stopped", std::nullopt};
        case AssignmentEnd::NoStationLeft:
            return {"failed", "no station from " + std::to_string(invocation.firstStation) +
                                  " to 247 is free; the module at " +
                                  stationText(invocation.fromStation) + " is left there"};
        case AssignmentEnd::PortLost:
            return {"failed", "the port closed: " + inEnglish(run.portFailure.value())};
        case AssignmentEnd::NotKept:
            // back() needs a module in run.moved: one that could not be saved has been moved all
            // the same and must be listed there.
            return {"failed", "the module at " + stationText(run.moved.back().station) +
                                  " is not in " + invocation.benchFile};
    }
    return {"failed", std::nullopt};
}

// What was done: each module moved, its station and serial number.
void summarize(const Invocation& invocation, const AssignmentRun& run, const Ending& ending,
               const Console& console) {
    if (ending.failure) {
        console.complain(*ending.failure);
    }
    const std::size_t moved = run.moved.size();
    console.err << ending.how << ": " << moved << (moved == 1 ? " module" : " modules") << " moved";
    if (!invocation.benchFile.empty() && moved > 0) {
        console.err << ", in " << invocation.benchFile;
    }
    if (!run.notConfirmed.empty()) {
        console.err << "; " << run.notConfirmed.size() << " not confirmed";
    }
    console.err << '\n' << std::flush;
    if (moved == 0) {
        return;
    }
    std::vector<std::vector<std::string>> rows = {{"站号 station", "序列号 serial"}};
    for (const AssignedModule& module : run.moved) {
        rows.push_back({std::to_string(module.station), module.serial.value_or("-")});
    }
    console.out << alignedTable(rows) << std::flush;
}

}  // namespace

std::optional<std::string> readAssignBench(Invocation& invocation) {
    const std::string& file = invocation.benchFile;
    if (file.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    // The overload with an error code does not throw. A path that cannot be examined counts as not
    // existing and goes on to the folder check.
    if (std::filesystem::exists(file, error)) {
        Result<Bench> bench = loadBench(file);
        if (!bench) {
            return inEnglish(bench.failure());
        }
        invocation.bench = std::move(*bench);
    } else {
        // The path is made absolute first because a bare name like "bench.json" has an empty
        // parent path; this way the current folder is the one checked.
        const std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
        if (!std::filesystem::is_directory(folder, error)) {
            return "cannot write " + file + ": there is no folder " + folder.string();
        }
    }
    const auto line = std::ranges::find(invocation.bench.lines, invocation.port, &BenchLine::port);
    // keep() leaves an existing line entry as it is, so modules moved at another rate would be
    // filed under the wrong one. With 9600 in the file and 19200 asked for, the message suggests
    // --baud 9600.
    if (line != invocation.bench.lines.end() && line->baud != invocation.baud) {
        return file + " has " + invocation.port + " at " + std::to_string(line->baud) +
               " baud, not " + std::to_string(invocation.baud) + ": give --baud " +
               std::to_string(line->baud);
    }
    // The module there would be taken for a new one and moved.
    const auto atFrom = [&](const BenchModule& module) {
        return module.port == invocation.port && module.station == invocation.fromStation;
    };
    if (std::ranges::any_of(invocation.bench.modules, atFrom)) {
        return file + " has a module at " + invocation.port + " " +
               stationText(invocation.fromStation) +
               ", where new modules answer: move it first, or give --from another station";
    }
    return std::nullopt;
}

int runAssign(const Invocation& invocation, CommPort& port, LineClock& clock,
              const Console& console, std::istream& serials, bool terminal) {
    ModuleClient client(port, clock);
    // Patience and cancel are set before the first use of the line, so they hold for all that
    // follows.
    client.line().patience = patienceOf(invocation);
    client.setCancel(console.cancelled);
    if (const Result<void> rate = client.line().setRate(invocation.baud); !rate) {
        console.complain(inEnglish(rate.failure()));
        return ExitStatus::Failed;
    }
    ConsoleAssignment front(invocation, console, serials, terminal);
    const AssignmentRun run = assignModules(client, clock, planOf(invocation), front);
    const Ending ending = endingOf(invocation, run);
    summarize(invocation, run, ending, console);
    // --count asks for that many modules; without it, every one found is what was asked.
    const bool all = !invocation.moduleCount || int(run.moved.size()) == *invocation.moduleCount;
    return !ending.failure && all && run.notConfirmed.empty() ? ExitStatus::Done
                                                              : ExitStatus::Failed;
}
