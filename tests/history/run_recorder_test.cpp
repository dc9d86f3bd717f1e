/*
 * Takes a RunRecorder through begin, step and end over an in-memory store, then compares the run
 * the recorder holds with what the store received. The store either works throughout or refuses
 * one chosen call, and the recorder's own run must be complete in both cases.
 */
#include <QTest>

#include <map>

#include "history/run_recorder.h"
#include "memory_history_store.h"
#include "sample_run.h"

class RunRecorderTest : public QObject {
    Q_OBJECT

private slots:
    void storesAsItGoes() {
        // The 7 is the number the store gives the run; the recorder takes it over.
        MemoryHistoryStore store{7};
        RunRecorder recorder(store);
        recorder.begin(sampleRunHeader(1));
        const auto steps = sampleRunSteps(1);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            recorder.step(steps[i]);
            QCOMPARE(store.stored.steps.size(), i + 1);  // each step stored when it ends
        }
        recorder.end(Verdict::Passed, std::nullopt, "2024-05-01T08:36:05Z");
        QVERIFY(!recorder.storeFailure());
        QCOMPARE(recorder.run().number, std::int64_t{7});
        Run expected = sampleRunHeader(1);
        expected.number = 7;
        expected.steps = steps;
        expected.verdict = Verdict::Passed;
        expected.endedUtc = "2024-05-01T08:36:05Z";
        QCOMPARE(recorder.run(), expected);
        // Set by hand, so the comparison below covers every field of the stored run except its
        // number.
        store.stored.number = 7;
        QCOMPARE(store.stored, expected);
    }

    // failAt counts store calls from 0: begin is 0, the four steps are 1 to 4, end is 5. Refusing
    // call 3 therefore leaves two steps stored.
    void aFailingStoreLosesNothingOfTheRun_data() {
        QTest::addColumn<int>("failAt");
        QTest::addColumn<int>("stepsStored");
        QTest::newRow("at the beginning") << 0 << 0;
        QTest::newRow("at the first step") << 1 << 0;
        QTest::newRow("at the third step") << 3 << 2;
        QTest::newRow("at the end") << 5 << 4;
    }
    void aFailingStoreLosesNothingOfTheRun() {
        QFETCH(int, failAt);
        QFETCH(int, stepsStored);
        MemoryHistoryStore store{7};
        store.failAt = failAt;
        RunRecorder recorder(store);
        recorder.begin(sampleRunHeader(1));
        for (const auto& step : sampleRunSteps(1)) {
            recorder.step(step);
        }
        recorder.end(Verdict::Failed, Failure(FailureCode::CheckFailed), "2024-05-01T08:36:05Z");

        QCOMPARE(recorder.storeFailure(), std::optional(Failure(FailureCode::DiskFull)));
        QCOMPARE(store.stored.steps.size(), static_cast<std::size_t>(stepsStored));
        // The end never reached the store, so its copy still says the run is going on.
        QCOMPARE(store.stored.verdict, Verdict::Running);
        // Nothing was tried after the store refused once.
        QCOMPARE(store.calls, failAt + 1);
        // The run as it happened, whole, for its report.
        QCOMPARE(recorder.run().steps, sampleRunSteps(1));
        QCOMPARE(recorder.run().verdict, Verdict::Failed);
        // The run's own reason stays apart from the store's failure and is not replaced by it.
        QCOMPARE(recorder.run().reason, std::optional(Failure(FailureCode::CheckFailed)));
    }
};

QTEST_GUILESS_MAIN(RunRecorderTest)
#include "run_recorder_test.moc"
