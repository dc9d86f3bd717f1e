#include "session/run_restore.h"

#include <algorithm>
#include <string>

#include "modbus/protocol.h"

RunRestore restoreRun(const Run& run, ModuleClient& client) {
    const std::string number = std::to_string(run.number);
    // Another program is calibrating this module now: writing under it would
    // leave neither its values nor these.
    if (run.verdict == Verdict::Running) {
        return {std::nullopt, Failure(FailureCode::RunStillOpen, {number})};
    }
    const std::optional<ParameterValues> asFound = run.asFound();
    if (!asFound) {
        return {std::nullopt, Failure(FailureCode::RunKeptNoValuesFound, {number})};
    }
    // A run is made on the stations calibrate takes, 250 among them.
    if (run.station < kFirstStation || run.station > kAnyStation) {
        return {std::nullopt,
                Failure(FailureCode::RunStationUnanswered, {number, std::to_string(run.station)})};
    }
    if (const Result<void> rate = client.line().setRate(run.baud); !rate) {
        return {std::nullopt, Failure(FailureCode::RunNotRestored, {number}, {rate.failure()})};
    }
    ParameterChanges changes{};
    std::ranges::copy(*asFound, changes.begin());
    RunRestore restore;
    restore.write = client.writeParameters(static_cast<std::uint8_t>(run.station), changes);
    if (!restore.write->result) {
        restore.failure =
            Failure(FailureCode::RunNotRestored, {number}, {restore.write->result.failure()});
    }
    return restore;
}
