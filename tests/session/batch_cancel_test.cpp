#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <limits>
#include <string>

#include "english_failure.h"
#include "fake_chamber.h"

// A bench of four modules on two lines cancelled at a moment drawn at random
// in each of many runs, in half of them a module falling silent for a while
// too: whenever the cancel comes, a module whose own run did not pass holds
// its values found, and one that passed holds what its run left. The moments
// are counts of the batch's events, so that a loaded machine draws the same
// moments, only later.

namespace {

constexpr int kRuns = 300;

// Each step settles in a few tenths of a second: a sensor quick against
// the window, read every few milliseconds.
CalibrationPlan fastPlan() {
    CalibrationPlan plan = quickPlan();
    plan.pollInterval = std::chrono::milliseconds(5);
    plan.stability.windowMs = 150;
    return plan;
}

// Four modules on two lines, their sensors quick.
std::unique_ptr<Fixture> bench() {
    auto fixture = std::make_unique<Fixture>(2, 2);
    for (ChamberModule& module : fixture->chamber.modules()) {
        module.sensor.tauSeconds = 0.002;
    }
    return fixture;
}

}  // namespace

class BatchCancelTest : public QObject {
    Q_OBJECT
private slots:
    void aCancelAtAnyMomentLeavesOnlyPassedValues() {
        // Printed with every failure, and given again it draws the same moments.
        const quint32 seed = qEnvironmentVariableIsSet("GASBENCH_TEST_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("GASBENCH_TEST_SEED"))
                                 : QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);

        // A whole run first, uncancelled: how many events there are to draw from.
        int whole = 0;
        {
            const auto f = bench();
            std::atomic<int> events = 0;
            f->batch->setOnEvent([&events](std::size_t, const ProcedureEvent&) { ++events; });
            for (const BatchModuleResult& module : f->batch->run(fastPlan())) {
                QVERIFY2(module.result.verdict == Verdict::Passed,
                         englishOf(module.result.reason).c_str());
            }
            whole = events;
        }

        int cancelledWritten = 0;  // modules cancelled with new values on them
        int passed = 0;
        int failedAlone = 0;  // failed, not cancelled: the silent ones
        for (int round = 0; round < kRuns; ++round) {
            // A run's count of events varies with the line's timing; past the
            // whole run one time in three: a cancel that comes too late.
            const int moment = random.bounded(1, whole + whole / 2 + 1);
            std::string context = "seed " + std::to_string(seed) + " (GASBENCH_TEST_SEED), round " +
                                  std::to_string(round) + ", cancelled at event " +
                                  std::to_string(moment) + " of " + std::to_string(whole);
            // In every other run a module also falls silent for a while, at
            // a moment of its own: it fails, and gets its values found back
            // once it answers, the cancel or not.
            const bool silence = random.bounded(2) == 1;
            const auto silent = std::size_t(random.bounded(4));
            const int quiet = random.bounded(1, whole + 1);
            const int unanswered = random.bounded(1, 31);
            if (silence) {
                context += ", module " + std::to_string(silent) + " silent for " +
                           std::to_string(unanswered) + " requests from event " +
                           std::to_string(quiet);
            }
            const auto f = bench();
            std::atomic<int> events = 0;
            f->batch->setOnEvent([&](std::size_t, const ProcedureEvent&) {
                const int event = ++events;
                if (silence && event == quiet) {
                    f->chamber.with(silent, [&](ChamberModule& m) { m.silentFor = unanswered; });
                }
                if (event == moment) {
                    f->batch->cancel();
                }
            });
            const std::vector<BatchModuleResult> results = f->batch->run(fastPlan());
            QCOMPARE(results.size(), std::size_t(4));
            for (std::size_t k = 0; k < results.size(); ++k) {
                const RunResult& result = results[k].result;
                const ParameterValues held =
                    f->chamber.with(k, [](ChamberModule& m) { return m.parameters(); });
                const std::string why =
                    context + ", module " + std::to_string(k) + ": " + englishOf(result.reason);
                // Cancelled before its values were read, a run leaves none.
                QVERIFY2(held == result.asLeft.value_or(coPreset()), why.c_str());
                if (result.verdict == Verdict::Passed) {
                    ++passed;
                    continue;
                }
                QVERIFY2(held == coPreset(), why.c_str());
                cancelledWritten += result.verdict == Verdict::Cancelled && result.proposed;
                failedAlone += result.verdict == Verdict::Failed;
            }
        }
        qInfo("seed %u: %d of %d modules passed, %d cancelled after a proposal, %d failed", seed,
              passed, 4 * kRuns, cancelledWritten, failedAlone);
        // The moments reached both sides of the writes, and silence failed modules.
        QVERIFY(passed > 0);
        QVERIFY(cancelledWritten > 0);
        QVERIFY(failedAlone > 0);
    }
};

QTEST_GUILESS_MAIN(BatchCancelTest)
#include "batch_cancel_test.moc"
