#include "cli/restore_command.h"

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/parameter_arguments.h"
#include "cli/reports.h"
#include "modbus/protocol.h"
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
        const json write = writeJson(static_cast<std::uint8_t>(run.station), *restore.write);
        result["rolledBack"] = write["rolledBack"];
        result["parameters"] = write["parameters"];
    }
    if (!restore.restored()) {
        result["error"] = restore.failure;
    }
    return result;
}

}  // namespace

RunRestore restoreRun(const Run& run, ModuleClient& client) {
    // Another program is calibrating this module now: writing under it would
    // leave neither its values nor these.
    if (run.verdict == Verdict::Running) {
        return {std::nullopt,
                runName(run) + " is still running in another program; nothing written"};
    }
    const std::optional<ParameterValues> asFound = run.asFound();
    if (!asFound) {
        return {std::nullopt, runName(run) + " kept no values found; nothing written"};
    }
    // calibrate takes the stations --station does, 250 among them.
    if (run.station < kFirstStation || run.station > kAnyStation) {
        return {std::nullopt, runName(run) + " names station " + std::to_string(run.station) +
                                  ", which no module answers; nothing written"};
    }
    if (const Result<void> rate = client.line().setRate(run.baud); !rate) {
        return {std::nullopt, runName(run) + ": " + inEnglish(rate.failure())};
    }
    RunRestore restore;
    restore.write =
        client.writeParameters(static_cast<std::uint8_t>(run.station), changesTo(*asFound));
    if (!restore.write->result) {
        restore.failure = runName(run) + ": " + inEnglish(restore.write->result.failure());
    }
    return restore;
}

int runRestore(const Invocation& invocation, HistoryStore& history, const PortOpener& open,
               LineClock& clock, const Console& console) {
    const Result<Run> run = history.loadRun(invocation.run);
    if (!run) {
        console.complain(inEnglish(run.failure()));
        return ExitStatus::Failed;
    }
    RunRestore restore;
    if (const Result<CommPort*> port = open(run->port); !port) {
        restore.failure = runName(*run) + ": " + inEnglish(port.failure());
    } else {
        ModuleClient client(**port, clock);
        client.line().patience = patienceOf(invocation);
        client.setCancel(console.cancelled);
        console.showProgress("恢复 restoring " + runName(*run) + ", " + run->port + " station " +
                             std::to_string(run->station) + " …");
        restore = restoreRun(*run, client);
        console.endProgress();
    }
    if (invocation.json) {
        console.print({{"runs", json::array({restoreJson(*run, restore)})}});
    } else {
        if (restore.write) {
            console.out << writeTable(*restore.write);
        }
        if (restore.restored()) {
            console.out << "恢复原始值 " << runName(*run) << " restored: " << run->port
                        << " station " << run->station << " holds its values found, read back\n";
        }
    }
    if (!restore.restored()) {
        console.complain(restore.failure);
        return ExitStatus::Failed;
    }
    return ExitStatus::Done;
}
