/*
 * Calibrates the modules of a bench as one batch and reports on each. The plan is checked against
 * the bench's gas first; then the ports in use are opened, and the gas comes either from the
 * valves or from a person who is asked. The batch runs on a thread of its own while the calling
 * thread watches for a stop signal. Afterwards the order is fixed: join, close the valves, drop
 * the lines, print. `modules`, benchModules and the results share one index, which ties an event
 * or a result to its module.
 */
#include "cli/bench_calibrate_command.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <optional>
#include <thread>

#include "bench/bench_valves.h"
#include "bench/switched_gas.h"
#include "cli/calibration_reports.h"
#include "cli/commands.h"
#include "cli/console_operator.h"
#include "cli/exit_status.h"
#include "cli/text_table.h"
#include "client/line_scheduler.h"
#include "procedures/gas_step.h"
#include "procedures/number_text.h"
#include "qtbench/served_line.h"
#include "words/failure_words.h"

namespace {

using nlohmann::json;

// How often the program looks for a stop signal while the modules run; the
// signal itself wakes it sooner.
constexpr std::int64_t kLookForStopUs = 200'000;

// A module's run as the batch prints it: passed, or failed with its values
// found written back (cancelled and refused among them).
std::string verdictOf(const RunResult& result) {
    return result.verdict == Verdict::Passed ? "passed" : "failed";
}

json moduleJson(const BenchModule& module, const BatchModuleResult& run) {
    json entry = calibrationJson(run.result, run.kept);
    // The keys are renamed by copying the values before the old ones are erased. operator[] adds a
    // missing key as null, so both new keys are present in any case.
    entry["as_found"] = entry["as-found"];
    entry["as_left"] = entry["as-left"];
    entry.erase("as-found");
    entry.erase("as-left");
    entry["port"] = module.port;
    entry["station"] = module.station;
    // A module without a serial number gives null here, while the table shows an empty cell.
    entry["serial"] = module.serial ? json(*module.serial) : json(nullptr);
    entry["verdict"] = verdictOf(run.result);
    return entry;
}

// What each module's run does, a line on standard error with the module
// named: its steps' ends, writes and checks, and its end.
void tell(const Console& console, const BenchModule& module, const ProcedureEvent& event) {
    const std::string who = module.port + " " + std::to_string(module.station) + ": ";
    switch (event.kind) {
        case EventKind::GasOn:
            console.err << who << "通气 gas on\n";
            break;
        case EventKind::Stable:
            console.err << who << "稳定 settled at " << event.concentration.value_or(0) << '\n';
            break;
        case EventKind::Written:
            console.err << who
                        << (event.step == ProcedureStep::Restore ? "恢复原始值 written back"
                                                                 : "写入 written")
                        << (event.failure ? ": " + inEnglish(*event.failure) : " and read back")
                        << '\n';
            break;
        case EventKind::Checked:
            if (event.check) {
                console.err << who << "检查 check "
                            << (event.check->passed ? "合格 passed" : "不合格 failed") << '\n';
            }
            break;
        case EventKind::Finished:
            console.err << who << verdictName(event.verdict)
                        << (event.failure ? ": " + inEnglish(*event.failure) : std::string())
                        << '\n';
            break;
        case EventKind::StepStarted:
            // A module that does not answer may be asked for a long while.
            if (event.step == ProcedureStep::Restore) {
                console.err << who << "恢复原始值 writing back the values found\n";
            }
            break;
        case EventKind::Reading:
        case EventKind::GasSwitched:  // told once for the bench, as the valves confirm it
        case EventKind::Proposed:
            break;
    }
    console.err << std::flush;
}

void tellSwitch(const Console& console, const GasSwitch& switched) {
    console.err << "阀门 valves: " << switched.channel << " 开 open, "
                << numberText(switched.concentration);
    // The flows are present only when the gas was mixed; without both of them the line ends at the
    // concentration.
    if (switched.spanFlow && switched.diluentFlow) {
        console.err << " (flows " << numberText(*switched.spanFlow) << " + "
                    << numberText(*switched.diluentFlow) << ")";
    }
    console.err << '\n' << std::flush;
}

}  // namespace

int runBenchCalibrate(const Invocation& invocation, const CalibrationPlan& plan, const Bench& bench,
                      LineClock& clock, const Console& console, std::istream& answers,
                      const BatchRun::OpenHistory& openHistory) {
    const bool switched = bench.gas.valves.has_value();
    if (switched) {
        // This comes before any port is opened, so a plan the bench cannot serve ends as a usage
        // error with nothing touched.
        if (const Result<void> makes = refuseGasOf(bench.gas, plan); !makes) {
            console.complain(inEnglish(makes.failure()));
            return ExitStatus::Usage;
        }
    }
    const auto carriesGas = [&bench](const std::string& port) {
        // The dilution's port counts only together with valves: without them the gas is asked of a
        // person and the flows are not used.
        return (bench.gas.valves && bench.gas.valves->port == port) ||
               (bench.gas.valves && bench.gas.dilution && bench.gas.dilution->port == port);
    };

    std::vector<std::unique_ptr<ServedLine>> lines;
    std::vector<BatchModule> modules;
    LineScheduler* valvesOn = nullptr;
    LineScheduler* flowsOn = nullptr;
    for (const BenchLine& benchLine : bench.lines) {
        auto line = std::make_unique<ServedLine>(benchLine.port, benchLine.baud);
        bool used = carriesGas(benchLine.port);
        for (const BenchModule& module : bench.modules) {
            if (module.port != benchLine.port) {
                continue;
            }
            used = true;
            // The scheduler's address stays good when `line` is moved into `lines`, because the
            // ServedLine is on the heap and only its pointer moves. A line dropped as unused has
            // put no module in this list.
            modules.push_back({&line->scheduler(),
                               patienceOf(invocation),
                               module.station,
                               {module.port,
                                benchLine.baud,
                                module.serial.value_or(""),
                                module.model.value_or(""),
                                invocation.operatorName,
                                {}}});
        }
        if (!used) {
            continue;  // nothing to calibrate or switch on it: it is not opened
        }
        // On failure the return destroys `lines`, and with it the ports opened before this one.
        if (const Result<void> opened = line->start(); !opened) {
            console.complain(benchLine.port + ": " + inEnglish(opened.failure()));
            return ExitStatus::PortClosed;
        }
        // Valves and flows may share a port with each other and with modules; all of them then go
        // through that line's one scheduler.
        if (switched && bench.gas.valves->port == benchLine.port) {
            valvesOn = &line->scheduler();
        }
        if (switched && bench.gas.dilution && bench.gas.dilution->port == benchLine.port) {
            flowsOn = &line->scheduler();
        }
        lines.push_back(std::move(line));
    }

    ConsoleOperator person(console, answers, invocation.yes, plan.stepPercent);
    OperatorGas asked(person);
    std::optional<BenchValves> valves;
    if (switched) {
        valves.emplace(bench.gas, *valvesOn, flowsOn, patienceOf(invocation));
        valves->gas.onSwitch = [&console](const GasSwitch& made) { tellSwitch(console, made); };
    }
    // The cast gives both branches the type GasStep&, so `gas` refers to one of the two objects
    // above and copies neither.
    GasStep& gas = valves ? static_cast<GasStep&>(valves->gas) : asked;
    BatchRun batch(modules, gas, person, openHistory);
    std::vector<const BenchModule*> benchModules;
    // These loops must run in the same order as those that filled `modules`, lines first and then
    // their modules. Otherwise messages and results would be put down to the wrong module.
    for (const BenchLine& benchLine : bench.lines) {
        for (const BenchModule& module : bench.modules) {
            if (module.port == benchLine.port) {
                benchModules.push_back(&module);
            }
        }
    }
    // Set before the thread starts, so the first events are not missed.
    batch.setOnEvent([&](std::size_t module, const ProcedureEvent& event) {
        tell(console, *benchModules[module], event);
    });

    // The modules run on threads of their own; this one waits for them and
    // for a stop signal, which cancels them all.
    std::atomic<bool> done = false;
    std::vector<BatchModuleResult> results;
    std::thread running([&] {
        results = batch.run(plan);
        // `done` is set before the wake, so the waiting loop sees it when it looks again. The wake
        // is queued to the application's thread; without it the end of the run could go unnoticed
        // for up to 0.2 s.
        done = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&clock] { clock.wake(); }, Qt::QueuedConnection);
    });
    bool cancelled = false;
    while (!done) {
        clock.waitUntil(clock.nowUs() + kLookForStopUs);
        // console.cancelled may be an empty function, so it is tested before it is called. The
        // batch is cancelled once, and the loop goes on waiting because the modules still have to
        // come to their end.
        if (!cancelled && console.cancelled && console.cancelled()) {
            cancelled = true;
            batch.cancel();
        }
    }
    // Joining makes `results` complete and readable here, and ends the batch's use of the valves
    // before they are closed.
    running.join();
    // Every valve closed, whatever became of the run, before the lines go.
    bool closed = true;
    if (valves) {
        if (const Result<void> shut = valves->gas.close(); !shut) {
            closed = false;
            console.complain("the valves could not be closed: " + inEnglish(shut.failure()));
        } else {
            console.err << "阀门 valves: 全关 every channel closed\n" << std::flush;
        }
    }
    // The schedulers go with the lines, so no request may follow; what remains works on results
    // already in memory.
    lines.clear();

    bool allPassed = true;
    json list = json::array();
    std::vector<std::vector<std::string>> rows = {
        {"端口 port", "站号 station", "序列号 serial", "结论 verdict", "原因 reason"}};
    for (std::size_t k = 0; k < results.size(); ++k) {
        const BenchModule& module = *benchModules[k];
        const BatchModuleResult& run = results[k];
        allPassed = allPassed && run.result.verdict == Verdict::Passed;
        // A run missing from the history is reported, but it changes neither the verdict nor the
        // exit status.
        if (run.storeFailure) {
            console.complain(
                module.port + " " + std::to_string(module.station) +
                ": the run could not be kept in the history: " + inEnglish(*run.storeFailure));
        }
        list.push_back(moduleJson(module, run));
        rows.push_back({module.port, std::to_string(module.station), module.serial.value_or(""),
                        verdictOf(run.result),
                        run.result.reason ? inEnglish(*run.result.reason) : std::string()});
    }
    if (invocation.json) {
        console.print({{"batch", batch.batch()}, {"modules", list}});
    } else {
        console.out << "批次 batch " << batch.batch() << '\n' << alignedTable(rows);
    }
    // Valves that could not be closed fail the command even when every module passed, and one
    // failed module is enough to fail the batch.
    return allPassed && closed ? ExitStatus::Done : ExitStatus::Failed;
}
