/*
 * Checks which runs runsLeftInterrupted picks out of a history, using a history held in a plain
 * vector. Each test fills that vector with runs built by runOf, passes it along with a predicate
 * that tells which places are on the bench, and compares the numbers of the runs that come back.
 * The history supports listing and loading; its calls that would store, send or receive runs
 * return a failure, so a result cannot rest on them.
 */
#include <QtTest>

#include <algorithm>
#include <string>
#include <vector>

#include "session/interrupted_runs.h"

namespace {

// A history of runs given whole, listed as the stores list them: newest
// first, the serial number matched whole, an empty one matching every run.
class ListedHistory : public HistoryStore {
    static Failure refused() { return Failure(FailureCode::HistoryError, {"listed"}); }

public:
    // Filled directly by the tests, in any order. Numbers must differ, since loadRun returns the
    // first run that has the number asked for.
    std::vector<Run> runs;

    Result<std::int64_t> beginRun(const Run&) override { return refused(); }
    Result<void> commitStep(std::int64_t, const RunStep&) override { return refused(); }
    Result<void> endRun(std::int64_t, Verdict, const std::optional<Failure>&,
                        const std::string&) override {
        return refused();
    }
    Result<std::vector<RunSummary>> listRuns(const RunFilter& filter) override {
        std::vector<RunSummary> listed;
        for (const Run& run : runs) {
            // An unset verdict lets every run through; with both a verdict and a serial set, a run
            // must match both.
            if ((filter.verdict && run.verdict != *filter.verdict) ||
                (!filter.serial.empty() && run.serial != filter.serial)) {
                continue;
            }
            // Only these three fields are filled, so a caller that needs the port or station must
            // load the run by its number.
            RunSummary summary;
            summary.number = run.number;
            summary.serial = run.serial;
            summary.verdict = run.verdict;
            listed.push_back(summary);
        }
        // The number stands for age: runs 4 and 9 are listed as 9, 4.
        std::ranges::sort(listed, std::ranges::greater{}, &RunSummary::number);
        return listed;
    }
    Result<Run> loadRun(std::int64_t number) override {
        const auto found = std::ranges::find(runs, number, &Run::number);
        if (found == runs.end()) {
            return Failure(FailureCode::NoSuchRun, {std::to_string(number)});
        }
        return *found;
    }
    // Succeeds without touching the runs, so their verdicts stay as the test gave them.
    Result<int> closeInterruptedRuns() override { return 0; }
    Result<std::vector<BatchSummary>> listBatches() override { return refused(); }
    Result<std::vector<std::int64_t>> unsentRuns() override { return refused(); }
    Result<void> markSent(std::int64_t) override { return refused(); }
    Result<bool> receiveRun(const Run&) override { return refused(); }
};

Run runOf(std::int64_t number, const std::string& port, int station, const std::string& serial,
          Verdict verdict) {
    Run run;
    run.number = number;
    run.port = port;
    run.station = station;
    run.serial = serial;
    run.verdict = verdict;
    return run;
}

// The bench of the test: COM1 stations 1 and 2.
bool onBench(const Run& run) {
    return run.port == "COM1" && (run.station == 1 || run.station == 2);
}

}  // namespace

class InterruptedRunsTest : public QObject {
    Q_OBJECT
private slots:
    void theNewestRunOfAModuleLeftInterruptedIsOffered_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("station");
        QTest::addColumn<int>("verdict");          // of the run that may be offered
        // The marker is "-" and not an empty string, because a later run with an empty serial is a
        // case of its own.
        QTest::addColumn<QString>("laterSerial");  // a later run; "-": none
        QTest::addColumn<int>("laterStation");
        QTest::addColumn<bool>("offered");

        const int interrupted = int(Verdict::Interrupted);
        QTest::newRow("the module's last run") << "SN-1" << 1 << interrupted << "-" << 0 << true;
        // The later run is at station 2, not 1: a known serial is followed wherever the module was
        // plugged in.
        QTest::newRow("calibrated since") << "SN-1" << 1 << interrupted << "SN-1" << 2 << false;
        QTest::newRow("another module since, elsewhere")
            << "SN-1" << 1 << interrupted << "SN-2" << 2 << true;
        QTest::newRow("another module since, in its place")
            << "SN-1" << 1 << interrupted << "SN-2" << 1 << false;
        QTest::newRow("ended as it should")
            << "SN-1" << 1 << int(Verdict::Failed) << "-" << 0 << false;
        QTest::newRow("not on the bench") << "SN-1" << 7 << interrupted << "-" << 0 << false;
        // An empty serial in the filter lists every run, so run 9 at station 1 is listed too, yet
        // must not count against run 4 at station 2.
        QTest::newRow("no serial, nothing since at its place")
            << "" << 2 << interrupted << "" << 1 << true;
        QTest::newRow("no serial, a run at its place since")
            << "" << 2 << interrupted << "" << 2 << false;
    }
    void theNewestRunOfAModuleLeftInterruptedIsOffered() {
        QFETCH(QString, serial);
        QFETCH(int, station);
        QFETCH(int, verdict);
        QFETCH(QString, laterSerial);
        QFETCH(int, laterStation);
        QFETCH(bool, offered);

        ListedHistory history;
        // Run 4 is the candidate and run 9 the later one; 9 is Passed, so it can only displace run
        // 4, not be offered itself.
        history.runs.push_back(runOf(4, "COM1", station, serial.toStdString(), Verdict(verdict)));
        if (laterSerial != "-") {
            history.runs.push_back(
                runOf(9, "COM1", laterStation, laterSerial.toStdString(), Verdict::Passed));
        }
        const Result<std::vector<Run>> left = runsLeftInterrupted(history, onBench);
        QVERIFY(left);
        QCOMPARE(left->size(), std::size_t(offered ? 1 : 0));
        if (offered) {
            QCOMPARE(left->front().number, std::int64_t(4));
        }
    }

    // Several left, oldest first, as a batch is restored.
    void everyModuleOfABatchOldestFirst() {
        ListedHistory history;
        // Given newest first, as the listing also returns them, so getting 11 before 12 shows that
        // the order was turned round. Serials and stations differ, so neither run displaces the
        // other.
        history.runs = {runOf(12, "COM1", 2, "SN-2", Verdict::Interrupted),
                        runOf(11, "COM1", 1, "SN-1", Verdict::Interrupted)};
        const Result<std::vector<Run>> left = runsLeftInterrupted(history, onBench);
        QVERIFY(left);
        QCOMPARE(left->size(), std::size_t(2));
        QCOMPARE(left->at(0).number, std::int64_t(11));
        QCOMPARE(left->at(1).number, std::int64_t(12));
    }
};

QTEST_GUILESS_MAIN(InterruptedRunsTest)
#include "interrupted_runs_test.moc"
