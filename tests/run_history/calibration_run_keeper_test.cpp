#include <QtTest>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "english_failure.h"
#include "fake_sensor_module.h"
#include "history/run_recorder.h"
#include "memory_history_store.h"
#include "run_history/calibration_run_keeper.h"

// A calibration run on the fake sensor module, kept by the keeper in a store
// that holds what it is given, and read back against what the procedure says.

namespace {

Run header() {
    Run run;
    run.port = "COM3";
    run.baud = 9600;
    run.serial = "SN-77";
    run.model = "GS-1";
    run.operatorName = "李四";
    run.gas = "CO";
    run.softwareVersion = "0.1";
    return run;
}

// The bench, the procedure and the keeper, wired as a program wires them.
struct KeptRun {
    SensorModule bench{coPreset()};
    ScriptedOperator person{bench};
    BenchRun run{bench, person};
    MemoryHistoryStore store;
    RunRecorder recorder{store};
    CalibrationRunKeeper keeper{run.procedure, recorder, header()};
    // The store's steps when each step started, by the step's name.
    std::map<std::string, std::vector<std::string>> storedAtStart;

    KeptRun() {
        bench.sensor.zeroVoltage = 6013;
        bench.sensor.sensitivity = 0.5568;
        run.onEvent = [this](const ProcedureEvent& event) {
            keeper.take(event);
            if (event.kind == EventKind::StepStarted) {
                std::vector<std::string>& names = storedAtStart[std::string(stepName(event.step))];
                for (const RunStep& step : store.stored.steps) {
                    names.push_back(step.name);
                }
            }
        };
    }

    std::vector<std::string> stepNames(const Run& kept) const {
        std::vector<std::string> names;
        for (const RunStep& step : kept.steps) {
            names.push_back(step.name);
        }
        return names;
    }
};

const RunStep* stepNamed(const Run& run, const std::string& name) {
    const auto found = std::find_if(run.steps.begin(), run.steps.end(),
                                    [&](const RunStep& step) { return step.name == name; });
    return found == run.steps.end() ? nullptr : &*found;
}

std::vector<CheckPoint> checksOf(const Run& run) {
    std::vector<CheckPoint> checks;
    for (const RunStep& step : run.steps) {
        checks.insert(checks.end(), step.checks.begin(), step.checks.end());
    }
    return checks;
}

CheckPoint recordOf(const CheckPoint& c) {
    return {c.applied, c.read, c.error, c.limit, c.passed};
}

std::optional<double> secondsOf(const std::optional<std::int64_t>& ms) {
    return ms ? std::optional(double(*ms) / 1000) : std::nullopt;
}

using Names = std::vector<std::string>;

}  // namespace

Q_DECLARE_METATYPE(Names)

class CalibrationRunKeeperTest : public QObject {
    Q_OBJECT
private slots:
    void wholeRunReadBack_data();
    void wholeRunReadBack();
    void cancelAfterAWrite();
    void refusedRunKeptAsFailed();
    void storeFailingMidRun_data();
    void storeFailingMidRun();
};

void CalibrationRunKeeperTest::wholeRunReadBack_data() {
    QTest::addColumn<double>("readsLow");  // 1: the module follows the model
    QTest::addColumn<bool>("extras");      // test points and repeatability
    QTest::addColumn<int>("verdict");
    QTest::addColumn<Names>("steps");

    QTest::newRow("passed") << 1.0 << false << int(Verdict::Passed)
                            << Names{"as-found", "zero", "span", "check", "recovery"};
    QTest::newRow("passed, test points and repeatability")
        << 1.0 << true << int(Verdict::Passed)
        << Names{"as-found", "zero", "span", "check", "recovery", "test-points", "repeatability"};
    QTest::newRow("check failed, values found written back")
        << 0.9 << false << int(Verdict::Failed)
        << Names{"as-found", "zero", "span", "check", "restore"};
}

// What the history holds is what the procedure's result says, and each step
// was in the store before the next began.
void CalibrationRunKeeperTest::wholeRunReadBack() {
    QFETCH(double, readsLow);
    QFETCH(bool, extras);
    QFETCH(int, verdict);
    QFETCH(Names, steps);

    KeptRun k;
    k.bench.readsLow = readsLow;
    CalibrationPlan plan = basicPlan(60);
    if (extras) {
        plan.testPoints = {20, 80};
        plan.repeatability = 3;
    }
    const RunResult result = k.run.procedure.run(plan);

    QVERIFY(k.store.ended);
    QVERIFY(!k.recorder.storeFailure());
    const Run& kept = k.store.stored;
    QCOMPARE(kept, k.recorder.run());
    QCOMPARE(int(kept.verdict), verdict);
    QCOMPARE(kept.reason, result.reason);
    QCOMPARE(k.stepNames(kept), steps);
    for (std::size_t i = 1; i < steps.size(); ++i) {
        QCOMPARE(k.storedAtStart[steps[i]], Names(steps.begin(), steps.begin() + long(i)));
    }

    // The header: as given, and what the run found.
    QCOMPARE(kept.serial, std::string("SN-77"));
    QCOMPARE(kept.operatorName, std::string("李四"));
    QCOMPARE(kept.port, std::string("COM3"));
    QVERIFY(!kept.key.empty());
    QCOMPARE(kept.startedUtc, std::string("2027-01-15T08:00:00Z"));
    QVERIFY(kept.endedUtc > kept.startedUtc);
    QCOMPARE(kept.rangeLow, 0.0);
    QCOMPARE(kept.rangeHigh, 100.0);
    QCOMPARE(kept.unit, std::string("ppm"));
    QCOMPARE(kept.cylinder, std::string("CY-0042"));
    QCOMPARE(kept.cylinderConcentration, std::optional(60.0));
    QCOMPARE(kept.cylinderExpiry, std::string("2027-06-30"));

    QCOMPARE(kept.asFound(), result.asFound);
    QCOMPARE(kept.asLeft(), result.asLeft);
    QCOMPARE(kept.asLeft(), std::optional(k.bench.parameters()));

    const RunStep* zero = stepNamed(kept, "zero");
    const RunStep* span = stepNamed(kept, "span");
    QVERIFY(zero && span);
    // The zero moves both voltages by one shift; the span, voltage-high alone.
    QVERIFY(zero->proposed[1] && zero->proposed[2]);
    QCOMPARE(int(*zero->proposed[2]) - coPreset()[2], int(*zero->proposed[1]) - coPreset()[1]);
    QVERIFY(!span->proposed[1]);
    QCOMPARE(zero->written, zero->proposed);
    QCOMPARE(span->proposed[2], std::optional((*result.proposed)[2]));
    QCOMPARE(span->written, span->proposed);
    QCOMPARE(span->held, result.proposed);
    QVERIFY(zero->summary.meanVoltage);
    QCOMPARE(*zero->summary.meanVoltage, *result.zeroVoltage);
    QCOMPARE(*span->summary.meanVoltage, *result.spanVoltage);

    QCOMPARE(span->t50, secondsOf(result.t50Ms));
    QCOMPARE(span->t90, secondsOf(result.t90Ms));
    QVERIFY(span->t90);
    // The chart's trace runs on the step's time, 通气 and T90 on it.
    QVERIFY(span->trace.size() > 10);
    QVERIFY(span->gasOnSeconds && *span->gasOnSeconds > 0);
    QVERIFY(span->trace.front().seconds >= 0);
    QVERIFY(span->trace.back().seconds > *span->gasOnSeconds + *span->t90);
    QVERIFY(std::abs(span->trace.back().concentration - span->summary.mean) < 1);
    const RunStep* recovery = stepNamed(kept, "recovery");
    QCOMPARE(recovery != nullptr, result.recoveryCheck.has_value());
    if (recovery) {
        QCOMPARE(recovery->t10, secondsOf(result.t10Ms));
        QVERIFY(recovery->t10);
        // Back in zero gas, judged as the check is and kept with its step.
        QCOMPARE(recovery->checks, std::vector{recordOf(*result.recoveryCheck)});
    }

    std::vector<CheckPoint> expected = {recordOf(*result.check)};
    if (result.recoveryCheck) {
        expected.push_back(recordOf(*result.recoveryCheck));
    }
    for (const CheckPoint& point : result.testPoints) {
        expected.push_back(recordOf(point));
    }
    QCOMPARE(checksOf(kept), expected);
    if (extras) {
        const RunStep* repeat = stepNamed(kept, "repeatability");
        QVERIFY(repeat && repeat->repeatability);
        QCOMPARE(repeat->repeatability->count, 3);
        QCOMPARE(repeat->repeatability->relativeStdDevPercent,
                 result.repeatability->relativeStdDevPercent);
    }
    if (const RunStep* restore = stepNamed(kept, "restore")) {
        QCOMPARE(restore->held, std::optional(coPreset()));
        QVERIFY(restore->written[1] && restore->written[2]);
    }
}

// A cancel after the zero write, seen as the span step begins: the zero step
// keeps what it wrote, the restore what it put back, and the run is cancelled.
void CalibrationRunKeeperTest::cancelAfterAWrite() {
    KeptRun k;
    k.run.onEvent = [&k](const ProcedureEvent& event) {
        k.keeper.take(event);
        if (event.kind == EventKind::Written && event.step == ProcedureStep::Zero) {
            k.run.procedure.cancel();
        }
    };
    const RunResult result = k.run.procedure.run(basicPlan(50));

    QVERIFY(result.verdict == Verdict::Cancelled);
    const Run& kept = k.store.stored;
    QCOMPARE(kept.verdict, Verdict::Cancelled);
    QCOMPARE(kept.reason, result.reason);
    QCOMPARE(k.stepNames(kept), (Names{"as-found", "zero", "span", "restore"}));
    const RunStep& zero = kept.steps[1];
    QVERIFY(zero.written[1]);
    QCOMPARE(zero.held->at(1), *zero.written[1]);
    QVERIFY(zero.held != std::optional(coPreset()));
    QVERIFY(!kept.steps[2].written[1] && !kept.steps[2].held);
    QCOMPARE(kept.steps[3].written[1], std::optional(coPreset()[1]));
    QCOMPARE(kept.asFound(), std::optional(coPreset()));
    QCOMPARE(kept.asLeft(), std::optional(coPreset()));
    QCOMPARE(k.bench.parameters(), coPreset());
}

// A span gas at zero gas: the module was read and nothing written; the
// history keeps the run as failed, with why.
void CalibrationRunKeeperTest::refusedRunKeptAsFailed() {
    KeptRun k;
    const RunResult result = k.run.procedure.run(basicPlan(0));

    QVERIFY(result.verdict == Verdict::Refused);
    const Run& kept = k.store.stored;
    QVERIFY(k.store.ended);
    QCOMPARE(kept.verdict, Verdict::Failed);
    QVERIFY2(englishOf(kept.reason).find("at or below zero gas") != std::string::npos,
             englishOf(kept.reason).c_str());
    QCOMPARE(k.stepNames(kept), (Names{"as-found"}));
    QCOMPARE(kept.asFound(), std::optional(coPreset()));
    QCOMPARE(kept.rangeHigh, 100.0);
    QVERIFY(k.bench.writes().empty());
}

void CalibrationRunKeeperTest::storeFailingMidRun_data() {
    QTest::addColumn<int>("failAt");
    QTest::addColumn<int>("stepsStored");
    QTest::newRow("at the beginning") << 0 << 0;
    QTest::newRow("at the span step") << 3 << 2;
    QTest::newRow("at the end") << 6 << 5;
}

// The run goes on to its end and calibrates the module; the recorder holds
// it whole for its report, and the store's failure is kept to be shown.
void CalibrationRunKeeperTest::storeFailingMidRun() {
    QFETCH(int, failAt);
    QFETCH(int, stepsStored);

    KeptRun k;
    k.store.failAt = failAt;
    const RunResult result = k.run.procedure.run(basicPlan(60));

    QVERIFY2(result.verdict == Verdict::Passed, englishOf(result.reason).c_str());
    QCOMPARE(k.bench.parameters(), *result.proposed);
    QCOMPARE(k.recorder.storeFailure(), std::optional(Failure(FailureCode::DiskFull)));
    const Run& whole = k.recorder.run();
    QCOMPARE(whole.verdict, Verdict::Passed);
    QCOMPARE(k.stepNames(whole), (Names{"as-found", "zero", "span", "check", "recovery"}));
    QCOMPARE(whole.asLeft(), result.asLeft);
    QCOMPARE(int(k.store.stored.steps.size()), stepsStored);
    QVERIFY(!k.store.ended);
}

QTEST_GUILESS_MAIN(CalibrationRunKeeperTest)
#include "calibration_run_keeper_test.moc"
