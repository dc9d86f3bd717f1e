#include <QTest>

#include <map>

#include "history/run_recorder.h"
#include "sample_run.h"

namespace {

// Keeps what it is given; refuses the call numbered `failAt` (0 the
// beginning, then each step, then the end) and, like a database gone
// read-only, every call after it.
class FailingStore : public HistoryStore {
public:
    int failAt = -1;
    int calls = 0;
    Run stored;

    Result<std::int64_t> beginRun(const Run& run) override {
        if (fails()) {
            return Failure{"磁盘已满"};
        }
        stored = run;
        return std::int64_t{7};
    }
    Result<void> commitStep(std::int64_t run, const RunStep& step) override {
        if (fails() || run != 7) {
            return Failure{"磁盘已满"};
        }
        stored.steps.push_back(step);
        return {};
    }
    Result<void> endRun(std::int64_t run, Verdict verdict, const std::string& reason,
                        const std::string& endedUtc) override {
        if (fails() || run != 7) {
            return Failure{"磁盘已满"};
        }
        stored.verdict = verdict;
        stored.reason = reason;
        stored.endedUtc = endedUtc;
        return {};
    }
    Result<std::vector<RunSummary>> listRuns(const RunFilter&) override { return Failure{"-"}; }
    Result<Run> loadRun(std::int64_t) override { return Failure{"-"}; }
    Result<int> closeInterruptedRuns() override { return Failure{"-"}; }
    Result<std::vector<std::int64_t>> unsentRuns() override { return Failure{"-"}; }
    Result<void> markSent(std::int64_t) override { return Failure{"-"}; }
    Result<bool> receiveRun(const Run&) override { return Failure{"-"}; }

private:
    bool fails() { return failAt >= 0 && calls++ >= failAt; }
};

}  // namespace

class RunRecorderTest : public QObject {
    Q_OBJECT

private slots:
    void storesAsItGoes() {
        FailingStore store;
        RunRecorder recorder(store);
        recorder.begin(sampleRunHeader(1));
        const auto steps = sampleRunSteps(1);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            recorder.step(steps[i]);
            QCOMPARE(store.stored.steps.size(), i + 1);  // each step stored when it ends
        }
        recorder.end(Verdict::Passed, "", "2024-05-01T08:36:05Z");
        QVERIFY(!recorder.storeFailure());
        QCOMPARE(recorder.run().number, std::int64_t{7});
        Run expected = sampleRunHeader(1);
        expected.number = 7;
        expected.steps = steps;
        expected.verdict = Verdict::Passed;
        expected.endedUtc = "2024-05-01T08:36:05Z";
        QCOMPARE(recorder.run(), expected);
        store.stored.number = 7;
        QCOMPARE(store.stored, expected);
    }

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
        FailingStore store;
        store.failAt = failAt;
        RunRecorder recorder(store);
        recorder.begin(sampleRunHeader(1));
        for (const auto& step : sampleRunSteps(1)) {
            recorder.step(step);
        }
        recorder.end(Verdict::Failed, "检查未通过", "2024-05-01T08:36:05Z");

        QCOMPARE(recorder.storeFailure(), std::optional<std::string>("磁盘已满"));
        QCOMPARE(store.stored.steps.size(), static_cast<std::size_t>(stepsStored));
        QCOMPARE(store.stored.verdict, Verdict::Running);
        // Nothing was tried after the store refused once.
        QCOMPARE(store.calls, failAt + 1);
        // The run as it happened, whole, for its report.
        QCOMPARE(recorder.run().steps, sampleRunSteps(1));
        QCOMPARE(recorder.run().verdict, Verdict::Failed);
        QCOMPARE(recorder.run().reason, std::string("检查未通过"));
    }
};

QTEST_GUILESS_MAIN(RunRecorderTest)
#include "run_recorder_test.moc"
