/*
 * Runs one calibration on an open port, tells its progress on standard error and prints its
 * result. runCalibrate stacks an interruptible clock, a client and a session on the port; the
 * session's events go through tell, and exitStatusOf turns its verdict into the exit status. The
 * line's patience and rate, the interrupt hook and the event listener all have to be in place
 * before the session runs, because run returns only with the finished result.
 */
#include "cli/calibrate_command.h"

#include "cli/calibration_reports.h"
#include "cli/commands.h"
#include "cli/console_operator.h"
#include "cli/exit_status.h"
#include "client/interruptible_clock.h"
#include "procedures/number_text.h"
#include "session/calibration_session.h"
#include "words/failure_words.h"

namespace {

// A line of what the run does, on standard error; the readings only on a
// terminal, over each other.
void tell(const Console& console, const ProcedureEvent& event, const std::string& unit) {
    const auto gas = [&unit](double value) { return numberText(value) + " " + unit; };
    switch (event.kind) {
        case EventKind::Reading:
            // An event without a concentration leaves the progress line as it is. The slope is
            // added only when there is one.
            if (event.concentration) {
                console.showProgress("读数 reading " + gas(*event.concentration) +
                                     (event.slopePerMinute
                                          ? ", " + numberText(*event.slopePerMinute) + " /min"
                                          : ""));
            }
            break;
        case EventKind::GasOn:
            // The progress line is ended first, so that this message does not land on the readings
            // shown over each other.
            console.endProgress();
            console.err << "通气 gas on\n";
            break;
        case EventKind::Stable:
            console.endProgress();
            console.err << "稳定 settled at " << gas(event.concentration.value_or(0)) << '\n';
            break;
        case EventKind::Written:
            // The same event reports the writing of new values and the putting back of old ones;
            // the step tells them apart. A failure's words take the place of "and read back".
            console.err << (event.step == ProcedureStep::Restore ? "恢复原始值 written back"
                                                                 : "写入 written")
                        << (event.failure ? ": " + inEnglish(*event.failure) : " and read back")
                        << '\n';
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
        case EventKind::GasSwitched:  // a bench's run alone switches the valves
        case EventKind::StepStarted:
        case EventKind::Proposed:
            break;
    }
    console.err << std::flush;
}

// The switch names each verdict and has no default, so a compiler that warns of unhandled values
// can point to a verdict added later.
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
        case Verdict::Running:
        case Verdict::Interrupted:
            return ExitStatus::Failed;
    }
    // Reached only by a value outside the enumeration, which counts as a failure.
    return ExitStatus::Failed;
}

}  // namespace

int runCalibrate(const Invocation& invocation, const CalibrationPlan& wanted, CommPort& port,
                 LineClock& clock, const Console& console, std::istream& answers,
                 const Result<HistoryStore*>& history) {
    // The client and the session both wait on this clock rather than on `clock` itself, so a stop
    // signal reaches the waits of either.
    InterruptibleClock interruptible(clock, console.cancelled);
    ModuleClient client(port, interruptible);
    client.line().patience = patienceOf(invocation);
    // The rate is set before the session exists. If the port refuses it, the command ends with no
    // run started and none kept.
    if (const Result<void> rate = client.line().setRate(invocation.baud); !rate) {
        console.complain(inEnglish(rate.failure()));
        return ExitStatus::Failed;
    }

    ConsoleOperator person(console, answers, invocation.yes, wanted.stepPercent);
    const RunHeader header{
        invocation.port, invocation.baud, invocation.serial, {}, invocation.operatorName, {}};
    CalibrationSession session(client, interruptible, person, history, header);
    // The hook holds a reference to the session, so nothing may wait on this clock after the
    // session is gone. Cancelling goes through the session, which lets run return with a verdict
    // as usual.
    interruptible.setOnInterrupt([&session] { session.cancel(); });
    // The unit is taken from the procedure's result at each event, not copied once before the run.
    session.setOnEvent([&](const ProcedureEvent& event) {
        tell(console, event, session.procedure().result().unit);
    });

    const RunResult result = session.run(wanted);

    std::optional<std::int64_t> kept;
    // A run that was not kept has no number, so `kept` stays empty and the JSON shows null. The
    // complaint comes only when the history had been opened. Neither case changes the exit status,
    // which follows the verdict alone.
    if (session.storeFailure()) {
        if (history) {
            console.complain("the run could not be kept in the history: " +
                             inEnglish(*session.storeFailure()));
        }
    } else {
        kept = session.keptRun().number;
    }
    if (invocation.json) {
        console.print(calibrationJson(result, kept));
    } else {
        console.out << calibrationTable(result);
    }
    if (result.verdict != Verdict::Passed) {
        console.complain(std::string(verdictName(result.verdict)) + ": " +
                         (result.reason ? inEnglish(*result.reason) : std::string()));
    }
    return exitStatusOf(result);
}
