/*
 * Searches serial lines for the modules that answer: runScanAll on one line, runBenchScan on
 * several, the latter saving what it found as a bench file. Both go through sweep, which builds
 * the plan, shows progress and reports collisions, and both print what was found before judging
 * the outcome, so a stopped or partly failed search still shows its modules. The bench file is
 * written only when every line was swept to its end and at least one module belongs in it.
 */
#include "cli/sweep_commands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

#include "bench/bench_scan.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/reports.h"
#include "cli/text_table.h"
#include "client/module_search.h"

namespace {

using nlohmann::json;

// A module found, with the line it is on.
using FoundOnLine = std::pair<std::string, FoundModule>;

// Reads the client's patience, so that must be set before the sweep starts.
SearchPlan planOf(const Invocation& invocation, ModuleClient& client) {
    SearchPlan plan;
    // Without a given rate the plan's own rates stand. invocation.baud is not used unasked, since
    // that would narrow the search to one rate.
    if (invocation.baudGiven) {
        plan.rates = {invocation.baud};
    }
    if (invocation.timeoutMs) {
        // A module slow enough to need a longer wait needs it in the sweep too.
        plan.sweepTurnaroundUs = client.line().patience.turnaroundUs;
    }
    return plan;
}

// The returned function holds references to port and console, so it must not outlive them; sweep
// uses it only within its own call.
std::function<void(const SearchProgress&)> progressOn(const std::string& port,
                                                      const Console& console) {
    return [&port, &console](const SearchProgress& at) {
        console.showProgress("查找 searching " + port + ": " + std::to_string(at.baud) +
                             " baud, station " + std::to_string(at.station) + " (" +
                             std::to_string(at.done) + "/" + std::to_string(at.total) +
                             "), found " + std::to_string(at.found));
    };
}

// Sweeps the client's line; says why on the console when it could not.
Result<LineSweep> sweep(const Invocation& invocation, const std::string& port, ModuleClient& client,
                        const Console& console) {
    Result<LineSweep> swept =
        findAllModules(client, planOf(invocation, client), progressOn(port, console));
    // Ends the progress line on success and failure alike, before any message follows.
    console.endProgress();
    if (!swept) {
        console.complain("searching " + port + ": " + swept.error());
        return swept;
    }
    // A collision is only reported: it does not fail the sweep, and the callers go on with
    // swept->modules.
    for (const FoundModule& collided : swept->collisions) {
        console.complain(port + ": station " + std::to_string(collided.station) + " at " +
                         std::to_string(collided.baud) +
                         " baud: " + std::string(kDamagedOnEveryTry));
    }
    return swept;
}

// {"modules": [{"port", "baud", "station"}…]}, or a table of them.
void printFound(const Invocation& invocation, const std::vector<FoundOnLine>& found,
                const Console& console) {
    // JSON is printed even when nothing was found, as {"modules": []}, so a program always gets an
    // object; the table is left out instead.
    if (invocation.json) {
        json modules = json::array();
        for (const auto& [port, module] : found) {
            modules.push_back({{"port", port}, {"baud", module.baud}, {"station", module.station}});
        }
        console.print({{"modules", modules}});
        return;
    }
    if (found.empty()) {
        return;
    }
    std::vector<std::vector<std::string>> rows = {{"串口 port", "波特率 baud", "站号 station"}};
    for (const auto& [port, module] : found) {
        rows.push_back({port, std::to_string(module.baud), std::to_string(module.station)});
    }
    console.out << alignedTable(rows);
}

// Pairs each module with its port, in the order found, since a FoundModule is passed around here
// without its line.
std::vector<FoundOnLine> onLine(const std::string& port, const std::vector<FoundModule>& modules) {
    std::vector<FoundOnLine> found;
    found.reserve(modules.size());
    for (const FoundModule& module : modules) {
        found.emplace_back(port, module);
    }
    return found;
}

// What answered but is not in the bench file, and why.
void silentLine(const Console& console, const std::string& port, const std::string& file) {
    console.complain(port + ": no module answered; the line is left out of " + file);
}

// lineRate is the rate the bench holds for the line. With the line at 9600, a station that
// answered at 4800 is named here with both rates.
void otherRate(const Console& console, const std::string& port, const FoundModule& module,
               int lineRate, const std::string& file) {
    console.complain(port + ": station " + std::to_string(module.station) + " answered at " +
                     std::to_string(module.baud) + " baud, the line's other modules at " +
                     std::to_string(lineRate) + "; it is left out of " + file);
}

}  // namespace

int runScanAll(const Invocation& invocation, ModuleClient& client, const Console& console) {
    const Result<LineSweep> swept = sweep(invocation, invocation.port, client, console);
    if (!swept) {
        return ExitStatus::Failed;
    }
    // Printed before the checks below, so modules found before a cancel are still shown.
    printFound(invocation, onLine(invocation.port, swept->modules), console);
    // A cancelled sweep is a successful Result with a flag. It is tested before the empty list, so
    // an interrupted search is not reported as one where no module answered.
    if (swept->cancelled) {
        console.complain("cancelled before the sweep's end");
        return ExitStatus::Failed;
    }
    if (swept->modules.empty()) {
        console.complain("no module answered");
        return ExitStatus::Failed;
    }
    return ExitStatus::Done;
}

// Sweeps the lines one after another, each with its own client. A line that fails does not stop
// the others, but it does keep the file from being written.
int runBenchScan(const Invocation& invocation, const std::vector<LineToSweep>& lines,
                 const Console& console) {
    std::vector<SweptLine> swept;
    bool everyLine = true;
    bool cancelled = false;
    for (const LineToSweep& line : lines) {
        ModuleClient client(line.port, line.clock);
        // The line leaves its handler on the port: nothing may call it once the client is gone.
        struct Handback {
            // handback is declared after the client and so is destroyed before it, also when the
            // loop is left by continue or break. The handler is thus cleared while the client
            // still exists.
            CommPort& port;
            ~Handback() {
                port.setOnComm({});
                port.setRThreshold(0);
            }
        } handback{line.port};
        // Has to come before sweep, because planOf copies the turnaround from this patience.
        client.line().patience = patienceOf(invocation);
        client.setCancel(console.cancelled);
        if (const Result<void> rate = client.line().setRate(invocation.baud); !rate) {
            console.complain(line.name + ": " + rate.error());
            // One failed line is enough to withhold the file, which would otherwise lack that
            // line's modules without saying so.
            everyLine = false;
            continue;
        }
        const Result<LineSweep> found = sweep(invocation, line.name, client, console);
        if (!found) {
            everyLine = false;
            continue;
        }
        // Stored before the cancel check, so the modules of an interrupted line are printed too.
        swept.push_back({line.name, found->modules});
        if (found->cancelled) {
            cancelled = true;
            // Cancelling ends the whole scan; the lines after this one are not touched.
            break;
        }
    }

    // Joins the lines' modules into one list, in the order the lines were swept.
    std::vector<FoundOnLine> found;
    for (const SweptLine& line : swept) {
        const std::vector<FoundOnLine> more = onLine(line.port, line.modules);
        found.insert(found.end(), more.begin(), more.end());
    }
    printFound(invocation, found, console);
    const std::string& file = invocation.output;
    // Tested before everyLine, so when both apply the message names the cancel.
    if (cancelled) {
        console.complain("cancelled before the sweep's end; " + file + " is not written");
        return ExitStatus::Failed;
    }
    if (!everyLine) {
        console.complain(file + " is not written: a line was not swept to its end");
        return ExitStatus::Failed;
    }

    // Reached only when every line was swept to its end, so a line listed as silent was fully
    // searched.
    const SweptBench bench = benchOfSweeps(swept);
    for (const std::string& port : bench.silentLines) {
        silentLine(console, port, file);
    }
    for (const auto& [port, module] : bench.otherRate) {
        // Looks up the line by its port to get its rate. The result is dereferenced directly, so
        // benchOfSweeps must list a line for each port in otherRate.
        otherRate(console, port, module,
                  std::ranges::find(bench.bench.lines, port, &BenchLine::port)->baud, file);
    }
    // An empty bench is not saved, so a file already there is left as it was.
    if (bench.bench.modules.empty()) {
        console.complain("no module answered; " + file + " is not written");
        return ExitStatus::Failed;
    }
    if (const Result<void> saved = saveBench(file, bench.bench); !saved) {
        console.complain(saved.error());
        return ExitStatus::Failed;
    }
    return ExitStatus::Done;
}
