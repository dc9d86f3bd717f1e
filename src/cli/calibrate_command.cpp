#include "cli/calibrate_command.h"

#include <ctime>
#include <memory>

#include "cli/calibration_reports.h"
#include "cli/commands.h"
#include "cli/console_operator.h"
#include "cli/exit_status.h"
#include "cli/interruptible_clock.h"
#include "history/run_recorder.h"
#include "procedures/calibration_procedure.h"
#include "procedures/number_text.h"
#include "run_history/calibration_run_keeper.h"

namespace {

// A line of what the run does, on standard error; the readings only on a
// terminal, over each other.
void tell(const Console& console, const ProcedureEvent& event, const std::string& unit) {
    const auto gas = [&unit](double value) { return numberText(value) + " " + unit; };
    switch (event.kind) {
        case EventKind::Reading:
            if (event.concentration) {
                console.showProgress("读数 reading " + gas(*event.concentration) +
                                     (event.slopePerMinute
                                          ? ", " + numberText(*event.slopePerMinute) + " /min"
                                          : ""));
            }
            break;
        case EventKind::GasOn:
            console.endProgress();
            console.err << "通气 gas on\n";
            break;
        case EventKind::Stable:
            console.endProgress();
            console.err << "稳定 settled at " << gas(event.concentration.value_or(0)) << '\n';
            break;
        case EventKind::Written:
            console.err << (event.step == ProcedureStep::Restore ? "恢复原始值 written back"
                                                                 : "写入 written")
                        << (event.detail.empty() ? " and read back" : ": " + event.detail) << '\n';
            break;
        case EventKind::Checked:
            if (event.check) {
                console.err << "检查 check: " << gas(event.check->read) << " in "
                            << gas(event.check->applied) << ", error "
                            << numberText(event.check->error) << " (±"
                            << numberText(event.check->limit) << ") "
                            << (event.check->passed ? "合格 passed" : "不合格 failed") << '\n';
            }
            break;
        case EventKind::Finished:
            console.endProgress();
            break;
        case EventKind::StepStarted:
        case EventKind::Proposed:
            break;
    }
    console.err << std::flush;
}

Run runHeader(const Invocation& invocation) {
    Run run;
    run.softwareVersion = GASBENCH_VERSION;
    run.port = invocation.port;
    run.baud = invocation.baud;
    run.serial = invocation.serial;
    run.operatorName = invocation.operatorName;
    return run;
}

int exitStatusOf(const RunResult& result) {
    switch (result.verdict) {
        case Verdict::Passed:
            return ExitStatus::Done;
        case Verdict::Refused:
            // The plan refused on this module's range is the input; a module
            // whose range is no range has failed.
            return result.range ? ExitStatus::Usage : ExitStatus::Failed;
        case Verdict::Failed:
        case Verdict::Cancelled:
            return ExitStatus::Failed;
    }
    return ExitStatus::Failed;
}

}  // namespace

std::chrono::year_month_day localToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::chrono::year{local.tm_year + 1900} /
           std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
           std::chrono::day{static_cast<unsigned>(local.tm_mday)};
}

std::optional<std::string> refuseCalibration(const Invocation& invocation,
                                             std::chrono::year_month_day today,
                                             bool askingTerminal) {
    const std::optional<GasCylinder>& gas = invocation.plan.gas;
    if (gas && gas->expiry < today) {
        return "cylinder " + gas->cylinder + " expired on " + dateText(gas->expiry) +
               "; nothing was written";
    }
    if (invocation.kind != CalibrationKind::Check && !invocation.yes && !askingTerminal) {
        return "no terminal to ask before writing: give --yes to write the proposed values";
    }
    return std::nullopt;
}

int runCalibrate(const Invocation& invocation, CommPort& port, LineClock& clock,
                 const Console& console, std::istream& answers, HistoryStore* history) {
    InterruptibleClock interruptible(clock, console.cancelled);
    ModuleClient client(port, interruptible);
    struct Handback {
        CommPort& port;
        ~Handback() {
            port.setOnComm({});
            port.setRThreshold(0);
        }
    } handback{port};
    client.line().patience = patienceOf(invocation);
    if (const Result<void> rate = client.line().setRate(invocation.baud); !rate) {
        console.complain(rate.error());
        return ExitStatus::Failed;
    }

    CalibrationPlan plan = invocation.plan;
    plan.today = localToday();
    ConsoleOperator person(console, answers, invocation.yes, plan.stepPercent);
    CalibrationProcedure procedure(
        client, interruptible, [] { return std::chrono::system_clock::now(); }, person);
    interruptible.setOnInterrupt([&procedure] { procedure.cancel(); });

    std::unique_ptr<RunRecorder> recorder;
    std::unique_ptr<CalibrationRunKeeper> keeper;
    if (history) {
        recorder = std::make_unique<RunRecorder>(*history);
        keeper =
            std::make_unique<CalibrationRunKeeper>(procedure, *recorder, runHeader(invocation));
    }
    procedure.setOnEvent([&](const ProcedureEvent& event) {
        if (keeper) {
            keeper->take(event);
        }
        tell(console, event, procedure.result().unit);
    });

    const RunResult result = procedure.run(plan);

    std::optional<std::int64_t> kept;
    if (recorder && recorder->storeFailure()) {
        console.complain("the run could not be kept in the history: " + *recorder->storeFailure());
    } else if (recorder) {
        kept = recorder->run().number;
    }
    if (invocation.json) {
        console.print(calibrationJson(result, kept));
    } else {
        console.out << calibrationTable(result);
    }
    if (result.verdict != Verdict::Passed) {
        console.complain(std::string(verdictName(result.verdict)) + ": " + result.reason);
    }
    return exitStatusOf(result);
}
