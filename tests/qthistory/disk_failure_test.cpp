/*
 * Puts an SQLite history on a small mounted disk and makes its writes fail, once by remounting the
 * disk read-only and once by storing runs until it is full. The runs go through a RunRecorder,
 * which holds the run itself and, apart from it, the store's failure. The tests therefore check
 * both sides: the words of the failure, and a report made from what the recorder still holds. At
 * the end they read back the runs stored before the failure. cleanup unmounts the disk after a
 * test.
 */
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "history/report.h"
#include "history/report_json.h"
#include "history/run_recorder.h"
#include "qthistory/pdf_report.h"
#include "qthistory/sql_history_store.h"
#include "sample_run.h"
#include "words/failure_words.h"

namespace {

// Waits without a time limit. A program that cannot be started, crashes or exits with a code other
// than 0 gives false, and its error output goes to the test's own.
bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

}  // namespace

// A history on a disk that refuses writes: a small tmpfs (mounting it needs
// root), remounted read-only or filled up. The run goes on, its failure is
// said, its report is still made, and what was stored before stays.
class DiskFailureTest : public QObject {
    Q_OBJECT

    QTemporaryDir reports;
    // The disk under test is mounted here. Reports go to the other folder, which stays writable
    // when this one does not.
    QTemporaryDir mountPoint;
    // Tells cleanup whether there is a disk to unmount.
    bool mounted = false;

    QString path() const { return mountPoint.filePath("history.sqlite"); }

    void mount(const QString& size) {
        mounted = run("mount", {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", mountPoint.path()});
        if (!mounted) {
            QSKIP("a small tmpfs cannot be mounted here (needs root)");
        }
    }

    // The report of what the recorder holds, whatever the store did.
    void reportStillMade(const RunRecorder& recorder) {
        // Fits only a recorder that was given sampleRunSteps(1) and ended as passed, as both tests
        // do.
        QCOMPARE(recorder.run().steps, sampleRunSteps(1));
        QCOMPARE(recorder.run().verdict, Verdict::Passed);
        QVERIFY(writePdfReport(makeReport(recorder.run()), reports.filePath("report.pdf")).ok());
        QVERIFY(reportJson(recorder.run(), inEnglish).find("\"serial\": \"SN-0001\"") !=
                std::string::npos);
    }

private slots:
    // QtTest calls this after a test that failed as well. The test's stores are gone by then,
    // which matters because a disk with open files refuses to be unmounted.
    void cleanup() {
        if (mounted) {
            QVERIFY(run("umount", {mountPoint.path()}));
            mounted = false;
        }
    }

    void aReadOnlyDiskIsReported() {
        mount("4m");
        std::int64_t before = 0;
        {
            // The block ends this store before the remount: a disk with a file open for writing
            // cannot be made read-only.
            auto store = SqlHistoryStore::openSqlite(path());
            QVERIFY(store.ok());
            before = (*store)->beginRun(sampleRunHeader(0)).value();
            QVERIFY((*store)
                        ->endRun(before, Verdict::Passed, std::nullopt, "2024-05-01T09:00:00Z")
                        .ok());
        }
        QVERIFY(run("mount", {"-o", "remount,ro", mountPoint.path()}));

        // The failure may show when the file is opened or only when the run is written. Either
        // will do, as long as its words name the file.
        auto store = SqlHistoryStore::openSqlite(path());
        std::optional<std::string> failure;
        if (store.ok()) {
            RunRecorder recorder(**store);
            recorder.begin(sampleRunHeader(1));
            for (const auto& step : sampleRunSteps(1)) {
                recorder.step(step);
            }
            recorder.end(Verdict::Passed, std::nullopt, "2024-05-01T09:10:00Z");
            if (recorder.storeFailure()) {
                failure = inChinese(*recorder.storeFailure());
            }
            reportStillMade(recorder);
        } else {
            failure = inChinese(store.failure());
        }
        QVERIFY(failure);
        QVERIFY2(QString::fromStdString(*failure).contains(path()), failure->c_str());

        // Putting a failure in its place destroys the store from the read-only time, so the file
        // is opened afresh once writing is possible.
        store = Failure(FailureCode::HistoryError);
        QVERIFY(run("mount", {"-o", "remount,rw", mountPoint.path()}));
        auto again = SqlHistoryStore::openSqlite(path());
        QVERIFY(again.ok());
        QCOMPARE((*again)->loadRun(before).value().verdict, Verdict::Passed);
    }

    void aFullDiskIsReported() {
        // Has to hold the schema and at least one whole run, or stored would stay empty, and still
        // fill up within the loop.
        mount("400k");
        auto store = SqlHistoryStore::openSqlite(path());
        QVERIFY2(store.ok(), store.ok() ? "" : inChinese(store.failure()).c_str());
        std::vector<Run> stored;
        std::optional<std::string> failure;
        // The bound ends the loop on a disk that never fills; the check for a failure after it
        // then fails.
        for (int i = 1; i < 10000 && !failure; ++i) {
            RunRecorder recorder(**store);
            recorder.begin(sampleRunHeader(i));
            for (const auto& step : sampleRunSteps(1)) {
                recorder.step(step);
            }
            recorder.end(Verdict::Passed, std::nullopt, "2024-05-01T09:10:00Z");
            if (recorder.storeFailure()) {
                failure = inChinese(*recorder.storeFailure());
            }
            if (failure) {
                reportStillMade(recorder);
            } else {
                // Reached only without a store failure, so the run that met the full disk is not
                // expected back.
                stored.push_back(recorder.run());
            }
        }
        QVERIFY(failure);
        // SQLite's own message for this is "database or disk is full".
        QVERIFY2(QString::fromStdString(*failure).contains("full"), failure->c_str());
        QVERIFY(!stored.empty());
        // Every run stored whole before the disk filled is there as it was.
        for (const auto& run : stored) {
            QCOMPARE((*store)->loadRun(run.number).value(), run);
        }
    }
};

QTEST_MAIN(DiskFailureTest)
#include "disk_failure_test.moc"
