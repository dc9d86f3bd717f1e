#include <QtTest>

#include <chrono>
#include <memory>
#include <mutex>

#include "english_failure.h"
#include "fake_chamber.h"

// A chamber of two modules on one line, each module's run on a thread of its
// own, the line served by a thread of its own, on the machine's time: the
// gas steps shared, a module that falls silent failing alone and getting its
// values back once it answers, a cancel putting back every module written.

class BatchRunTest : public QObject {
    Q_OBJECT
private slots:
    // Both modules calibrated on the same three gas steps, told once each;
    // both pass, their values written and kept, their runs under one batch.
    void everyModulePassesOnSharedSteps() {
        Fixture f;
        const std::vector<BatchModuleResult> results = f.batch->run(quickPlan());

        QCOMPARE(results.size(), std::size_t(2));
        for (std::size_t k = 0; k < 2; ++k) {
            QVERIFY2(results[k].result.verdict == Verdict::Passed,
                     englishOf(results[k].result.reason).c_str());
            QVERIFY(results[k].result.t90Ms);
            const ParameterValues now =
                f.chamber.with(k, [](ChamberModule& m) { return m.parameters(); });
            QCOMPARE(now, *results[k].result.asLeft);
            QVERIFY(now != coPreset());
        }
        QCOMPARE(f.chamber.steps,
                 (std::vector<ProcedureStep>{ProcedureStep::Zero, ProcedureStep::Span,
                                             ProcedureStep::Recovery}));
        QCOMPARE(f.stores.size(), std::size_t(2));
        QVERIFY(!f.batch->batch().empty());
        for (const auto& store : f.stores) {
            QVERIFY(store->ended);
            QCOMPARE(store->stored.batch, f.batch->batch());
            QCOMPARE(store->stored.verdict, Verdict::Passed);
        }
    }

    // The second module stops answering as the span gas comes: it fails
    // alone, and once it answers again it holds its values found; the first
    // goes on to pass.
    void aModuleSilentInTheSpanFailsAloneAndIsRestored() {
        Fixture f;
        f.chamber.onApply = [&f](const Instruction& instruction) {
            if (instruction.step == ProcedureStep::Span) {
                // The read of the span, and the first two tries to put the
                // values back, go unanswered.
                f.chamber.modules()[1].silentFor = 3;
            }
        };
        const std::vector<BatchModuleResult> results = f.batch->run(quickPlan());

        QVERIFY2(results[0].result.verdict == Verdict::Passed,
                 englishOf(results[0].result.reason).c_str());
        QCOMPARE(results[1].result.verdict, Verdict::Failed);
        QVERIFY2(englishOf(results[1].result.reason).find("holds the values found again") !=
                     std::string::npos,
                 englishOf(results[1].result.reason).c_str());
        QCOMPARE(f.chamber.with(1, [](ChamberModule& m) { return m.parameters(); }), coPreset());
        QVERIFY(f.chamber.with(0, [](ChamberModule& m) { return m.parameters(); }) != coPreset());
        // It had been written in the zero step: the values went back.
        const auto& steps = results[1].result.steps;
        QVERIFY(std::ranges::any_of(
            steps, [](const StepSummary& s) { return s.step == ProcedureStep::Zero; }));
        QCOMPARE(f.chamber.steps.back(), ProcedureStep::Recovery);
    }

    // The second module echoes its writes but keeps its values: its zero
    // fails at the read-back and it ends holding what it had, while the
    // first goes on through every step alone.
    void aModuleIgnoringWritesFailsAlone() {
        Fixture f;
        f.chamber.modules()[1].module.keepsValues = true;
        const std::vector<BatchModuleResult> results = f.batch->run(quickPlan());

        QVERIFY2(results[0].result.verdict == Verdict::Passed,
                 englishOf(results[0].result.reason).c_str());
        QCOMPARE(results[1].result.verdict, Verdict::Failed);
        QCOMPARE(*results[1].result.asLeft, coPreset());
        QCOMPARE(f.chamber.with(1, [](ChamberModule& m) { return m.parameters(); }), coPreset());
        QCOMPARE(f.chamber.steps,
                 (std::vector<ProcedureStep>{ProcedureStep::Zero, ProcedureStep::Span,
                                             ProcedureStep::Recovery}));
    }

    // Cancelled while both settle in the span gas: both had their zero
    // written, and both hold their values found again.
    void aCancelPutsBackEveryWrittenModule() {
        Fixture f;
        std::atomic<bool> asked = false;
        f.batch->setOnEvent([&](std::size_t, const ProcedureEvent& event) {
            if (event.kind == EventKind::Reading && event.step == ProcedureStep::Span &&
                !asked.exchange(true)) {
                f.batch->cancel();
            }
        });
        const std::vector<BatchModuleResult> results = f.batch->run(quickPlan());

        for (std::size_t k = 0; k < 2; ++k) {
            QCOMPARE(results[k].result.verdict, Verdict::Cancelled);
            QVERIFY(results[k].result.proposed);  // the zero had been proposed and written
            QCOMPARE(f.chamber.with(k, [](ChamberModule& m) { return m.parameters(); }),
                     coPreset());
            QCOMPARE(*results[k].result.asLeft, coPreset());
        }
        QCOMPARE(f.chamber.steps,
                 (std::vector<ProcedureStep>{ProcedureStep::Zero, ProcedureStep::Span}));
    }

    // The span's gas does not come: the step fails, not the modules'
    // own runs: the batch ends there, both modules failed with why, both
    // holding their values found again (their zero had been written).
    void aGasThatDoesNotComeEndsTheBatch() {
        Fixture f;
        f.chamber.gasFailsAt = ProcedureStep::Span;
        const std::vector<BatchModuleResult> results = f.batch->run(quickPlan());

        for (std::size_t k = 0; k < 2; ++k) {
            QCOMPARE(results[k].result.verdict, Verdict::Failed);
            QVERIFY2(
                englishOf(results[k].result.reason)
                    .starts_with(
                        "the gas did not come: the valves read back: span is closed; the module "
                        "holds the values found again"),
                englishOf(results[k].result.reason).c_str());
            QVERIFY(results[k].result.proposed);
            QCOMPARE(f.chamber.with(k, [](ChamberModule& m) { return m.parameters(); }),
                     coPreset());
        }
        QCOMPARE(f.chamber.steps,
                 (std::vector<ProcedureStep>{ProcedureStep::Zero, ProcedureStep::Span}));
        for (const auto& store : f.stores) {
            QCOMPARE(store->stored.verdict, Verdict::Failed);
        }
    }

    // Each switch the gas made is an event of every module's run, in the
    // step it was made for, told before the module goes on in that gas.
    void eachSwitchIsLoggedWithEveryRun() {
        Fixture f;
        std::mutex lock;
        std::vector<std::vector<std::string>> channels(2);
        std::vector<std::vector<ProcedureStep>> steps(2);
        f.batch->setOnEvent([&](std::size_t module, const ProcedureEvent& event) {
            if (event.kind == EventKind::GasSwitched) {
                const std::lock_guard held(lock);
                channels[module].push_back(event.channel.value_or("?"));
                steps[module].push_back(event.step);
            }
        });
        const std::vector<BatchModuleResult> results = f.batch->run(quickPlan());

        for (std::size_t k = 0; k < 2; ++k) {
            QVERIFY2(results[k].result.verdict == Verdict::Passed,
                     englishOf(results[k].result.reason).c_str());
            QCOMPARE(channels[k], (std::vector<std::string>{"zero", "span", "recovery"}));
            QCOMPARE(steps[k], (std::vector<ProcedureStep>{ProcedureStep::Zero, ProcedureStep::Span,
                                                           ProcedureStep::Recovery}));
        }
        // The history keeps each switch on the step it was made in.
        for (const auto& store : f.stores) {
            std::vector<std::string> kept;
            for (const RunStep& step : store->stored.steps) {
                for (const GasChannelOpened& opened : step.switches) {
                    QCOMPARE(opened.channel, step.name);
                    QVERIFY(opened.seconds >= 0);
                    kept.push_back(opened.channel);
                }
            }
            QCOMPARE(kept, (std::vector<std::string>{"zero", "span", "recovery"}));
        }
    }
};

QTEST_GUILESS_MAIN(BatchRunTest)
#include "batch_run_test.moc"
