#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "history_writer_process.h"
#include "qthistory/sql_history_store.h"
#include "sample_run.h"
#include "words/failure_words.h"

// Runs written by programs of their own (history_writer), beside this one on
// one history, as the window and gasbench-cli calibrate are. A run whose
// program is killed (SIGKILL, nothing flushed on the way out) right after a
// step was committed is found at the next start as interrupted, with every
// step up to that one; a run whose program is still at work is left to it.
class InterruptedRunTest : public QObject {
    Q_OBJECT

    static QStringList lockFiles(const QString& database) {
        return QDir(database + ".open-runs").entryList(QDir::Files);
    }

private slots:
    void killedAfterAStep_data() {
        QTest::addColumn<int>("stop");
        QTest::newRow("before any step") << -1;
        const auto steps = sampleRunSteps(1);
        for (int i = 0; i < static_cast<int>(steps.size()); ++i) {
            QTest::newRow(steps[static_cast<std::size_t>(i)].name.c_str()) << i;
        }
    }
    void killedAfterAStep() {
        QFETCH(int, stop);
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        HistoryWriterProcess killed;
        QVERIFY(killed.startAndStop(path, stop));
        HistoryWriterProcess working;
        QVERIFY(working.startAndStop(path, 0));
        QVERIFY(killed.kill());

        auto store = SqlHistoryStore::openSqlite(path);
        QVERIFY2(store.ok(), store.ok() ? "" : inChinese(store.failure()).c_str());
        QCOMPARE((*store)->closeInterruptedRuns().value(), 1);
        const auto run = (*store)->loadRun(killed.run());
        QVERIFY(run.ok());
        QCOMPARE(run->verdict, Verdict::Interrupted);
        auto expected = sampleRunSteps(1);
        expected.resize(static_cast<std::size_t>(stop + 1));
        QCOMPARE(run->steps, expected);
        QCOMPARE(run->endedUtc, stop < 0 ? run->startedUtc : expected.back().endedUtc);
        QCOMPARE((*store)->loadRun(working.run()).value().verdict, Verdict::Running);
        QCOMPARE(lockFiles(path), QStringList{QString::number(working.run()) + ".lock"});
    }

    // The window looking at start while gasbench-cli calibrates: the run
    // stays open, takes its next steps and ends as its program says.
    void aRunItsProgramStillWritesIsLeftOpen() {
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        HistoryWriterProcess writer;
        QVERIFY(writer.startAndStop(path, 1));

        auto store = SqlHistoryStore::openSqlite(path);
        QVERIFY2(store.ok(), store.ok() ? "" : inChinese(store.failure()).c_str());
        QCOMPARE((*store)->closeInterruptedRuns().value(), 0);
        auto steps = sampleRunSteps(1);
        Run run = (*store)->loadRun(writer.run()).value();
        QCOMPARE(run.verdict, Verdict::Running);
        QCOMPARE(run.steps, (std::vector<RunStep>{steps[0], steps[1]}));

        QVERIFY(writer.endRun());
        run = (*store)->loadRun(writer.run()).value();
        QCOMPARE(run.verdict, Verdict::Passed);
        QCOMPARE(run.steps, steps);
        QCOMPARE(lockFiles(path), QStringList{});
        QCOMPARE((*store)->closeInterruptedRuns().value(), 0);
    }

    // Three programs on a new history at once, each writing whole runs as
    // fast as it can: every step of every run is kept, none refused because
    // another program committed between a read and a write of its own.
    void programsWritingAtOnceLoseNothing() {
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        constexpr int kRunsEach = 15;
        QProcess writers[3];
        for (QProcess& writer : writers) {
            writer.setProcessChannelMode(QProcess::ForwardedChannels);
            writer.start(QStringLiteral(HISTORY_WRITER),
                         {path, QStringLiteral("--runs"), QString::number(kRunsEach)});
        }
        for (QProcess& writer : writers) {
            QVERIFY(writer.waitForFinished(-1));
            QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
            QCOMPARE(writer.exitCode(), 0);
        }

        auto store = SqlHistoryStore::openSqlite(path);
        QVERIFY2(store.ok(), store.ok() ? "" : inChinese(store.failure()).c_str());
        RunFilter all;
        all.limit = 1000;
        const auto runs = (*store)->listRuns(all).value();
        QCOMPARE(int(runs.size()), 3 * kRunsEach);
        for (const RunSummary& summary : runs) {
            const Run run = (*store)->loadRun(summary.number).value();
            QCOMPARE(run.verdict, Verdict::Passed);
            QCOMPARE(run.steps, sampleRunSteps(1));
        }
    }
};

QTEST_GUILESS_MAIN(InterruptedRunTest)
#include "interrupted_run_test.moc"
