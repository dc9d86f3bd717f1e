/*
 * Drives a run history kept in an SQLite file through its public calls and checks what comes back
 * from a real file on disk. A test opens a store, writes runs through a recorder or by beginRun,
 * commitStep and endRun, and compares what loadRun, listRuns and unsentRuns return with the run it
 * holds in memory. The tests share one database path and the lock folder beside it, which are
 * cleared before each test, so none depends on runs left by another. Where a test edits the file
 * behind the store, it does so on a named connection of its own, closed and removed before a store
 * opens the file again.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "first_schema_writer.h"
#include "history/report_json.h"
#include "history/run_recorder.h"
#include "qthistory/sql_history_store.h"
#include "sample_run.h"
#include "words/failure_words.h"

namespace {

// Gives null after printing the reason, so a test has to check the pointer before using it. Tests
// that examine the failure itself call openSqlite directly, since the failure is dropped here. A
// version below the latest creates a file with an older schema, which the migration test then
// opens again.
std::unique_ptr<SqlHistoryStore> openStore(const QString& path,
                                           int version = latestSchemaVersion()) {
    auto store = SqlHistoryStore::openSqlite(path, version);
    if (!store) {
        qWarning() << QString::fromStdString(inChinese(store.failure()));
        return nullptr;
    }
    // The pointer has to be moved out of the result, because a unique_ptr cannot be copied.
    return std::move(store.value());
}

// Writes a run the way a procedure does, through a recorder.
Run record(HistoryStore& store, Run header, const std::vector<RunStep>& steps,
           Verdict verdict = Verdict::Passed) {
    // The recorder takes the calls in this order: begin, the steps, then end. An empty list of
    // steps is allowed and gives a run that is ended without one.
    RunRecorder recorder(store);
    recorder.begin(std::move(header));
    for (const auto& step : steps) {
        recorder.step(step);
    }
    // A passed run carries no reason; any other verdict gets the same fixed one. Its four words
    // are the reading, the applied value, the error and the tolerance: 54.1 - 60 = -5.9, outside
    // ±3. The migration test compares the sentences made from them, so changing a word here
    // changes the text expected there.
    recorder.end(verdict,
                 verdict == Verdict::Passed ? std::nullopt
                                            : std::optional(Failure(FailureCode::CheckFailed,
                                                                    {"54.1", "60", "-5.9", "3"})),
                 "2024-05-01T08:36:05Z");
    // A store failure is printed but does not stop the helper. A test that needs the run to be
    // kept checks the number of the returned run.
    if (recorder.storeFailure()) {
        qWarning() << QString::fromStdString(inChinese(*recorder.storeFailure()));
    }
    // This is the run as the recorder holds it in memory, not read back from the database, which
    // is what makes it usable as the expected value for loadRun.
    return recorder.run();
}

// Keeps the order of the list, so comparing the result checks the sorting as well as which runs
// were found.
std::vector<std::int64_t> numbers(const std::vector<RunSummary>& runs) {
    std::vector<std::int64_t> result;
    for (const auto& run : runs) {
        result.push_back(run.number);
    }
    return result;
}

}  // namespace

class SqlHistoryStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The folders data/gasbench are not made here. On a fresh temporary folder the store has to
    // create them itself, except in the garbage file test, which makes them first to put its own
    // file there.
    QString path() const { return dir.filePath("data/gasbench/history.sqlite"); }
    QString lockFolder() const { return path() + ".open-runs"; }
    // The list is empty both when the folder holds no files and when the folder does not exist, so
    // comparing it with an empty list accepts either.
    QStringList lockFiles() const { return QDir(lockFolder()).entryList(QDir::Files); }

private slots:
    // Qt Test calls this before each test function and again before each data row, so every row
    // starts without a database.
    void init() {
        QFile::remove(path());
        // The lock folder's name can be taken by a plain file, left by the test that blocks the
        // folder. removeRecursively does nothing for a plain file, and QFile::remove fails
        // harmlessly on a folder, so both calls are needed.
        QFile::remove(lockFolder());
        QDir(lockFolder()).removeRecursively();
    }

    void createsTheSchemaInWriteAheadMode() {
        auto store = openStore(path());
        QVERIFY(store);
        QCOMPARE(store->schemaVersion().value(), latestSchemaVersion());
        QVERIFY(QFile::exists(path()));
        // A connection apart from the store's shows what is really in the file. Write-ahead mode
        // is recorded in the database file itself, so a second connection sees it too.
        auto db = QSqlDatabase::addDatabase("QSQLITE", "look");
        db.setDatabaseName(path());
        QVERIFY(db.open());
        {
            // The query lives in the inner block so that it is destroyed before the connection is
            // closed and removed; Qt warns about a connection removed while queries still use it.
            QSqlQuery mode("PRAGMA journal_mode", db);
            QVERIFY(mode.next());
            QCOMPARE(mode.value(0).toString(), QString("wal"));
            for (const char* table : {"runs", "run_steps", "schema_version"}) {
                QVERIFY2(db.tables().contains(table), table);
            }
        }
        db.close();
        // Lets go of the last handle to the connection, which removeDatabase requires.
        db = {};
        QSqlDatabase::removeDatabase("look");
    }

    void migratesAnOlderDatabaseKeepingItsRuns_data() {
        QTest::addColumn<int>("version");
        QTest::newRow("version 1") << 1;
        QTest::newRow("version 2") << 2;
    }
    // Makes a file with the old schema, puts three runs into it without going through the store,
    // then opens it with the latest schema. The runs cover a finished and sent one, one still
    // open, and a cancelled one without steps.
    void migratesAnOlderDatabaseKeepingItsRuns() {
        QFETCH(int, version);
        // The store is a temporary and is gone at the end of this statement, before the runs are
        // written into the file by other means.
        QVERIFY(openStore(path(), version));

        Run finished = sampleRun(2, "SN-A");
        finished.sent = true;
        Run open = sampleRunHeader(3, "SN-B");
        open.steps = sampleRunSteps(3);
        // Two of the three steps are kept, as if the run had stopped before its last one. The
        // second step's end time later becomes the end of the run.
        open.steps.resize(2);
        Run empty = sampleRun(4, "SN-C");
        empty.steps.clear();
        empty.verdict = Verdict::Cancelled;
        // Their reasons as an earlier version kept them: words.
        finished.reason = Failure(FailureCode::KeptWords, {"8000 ppm 处误差超出允许范围"});
        empty.reason = Failure(FailureCode::KeptWords, {"cancelled by the operator"});
        for (Run* run : {&finished, &open, &empty}) {
            // The number given by the database is copied into the expected run, because the
            // comparisons below are of whole runs, number included.
            run->number = writeFirstSchemaRun(path(), *run);
            QVERIFY(run->number > 0);
        }

        auto store = openStore(path());
        QVERIFY(store);
        QCOMPARE(store->schemaVersion().value(), latestSchemaVersion());
        QCOMPARE(store->loadRun(finished.number).value(), finished);
        QCOMPARE(store->loadRun(empty.number).value(), empty);
        // Of the three, one is marked as sent and one has not ended, which leaves the cancelled
        // run as the one still to send. Being without steps does not exempt it.
        QCOMPARE(store->unsentRuns().value(), std::vector<std::int64_t>{empty.number});

        // The open run is found as interrupted, ended with its last step.
        QCOMPARE(store->closeInterruptedRuns().value(), 1);
        open.verdict = Verdict::Interrupted;
        open.reason = Failure(FailureCode::RunInterrupted);
        open.endedUtc = open.steps.back().endedUtc;
        QCOMPARE(store->loadRun(open.number).value(), open);

        // Its reasons shown as they were kept, whatever the language.
        const std::optional<Failure> kept = store->loadRun(finished.number).value().reason;
        QVERIFY(kept);
        QCOMPARE(QString::fromStdString(inChinese(*kept)), QString("8000 ppm 处误差超出允许范围"));
        QCOMPARE(QString::fromStdString(inEnglish(*kept)), QString("8000 ppm 处误差超出允许范围"));

        // And it goes on like a new one, its reason a code each front words.
        const Run next =
            record(*store, sampleRunHeader(5, "SN-A"), sampleRunSteps(5), Verdict::Failed);
        // The failed run gets the fixed reason from record, and its words are put into each
        // language's own order: the Chinese sentence names the applied 60 first, the English one
        // the reading 54.1.
        const Run loaded = store->loadRun(next.number).value();
        QCOMPARE(loaded, next);
        QCOMPARE(QString::fromStdString(inChinese(loaded.reason.value())),
                 QString("标定检查不合格：通入 60，读数 54.1，误差 -5.9，允差 ±3"));
        QCOMPARE(QString::fromStdString(inEnglish(loaded.reason.value())),
                 QString("the check failed: 54.1 read in 60, off by -5.9 where ±3 is allowed"));
        RunFilter bySerial;
        bySerial.serial = "SN-A";
        // Both runs of SN-A are found, the migrated one and the new one, with the new one first.
        // The runs of SN-B and SN-C must stay out.
        QCOMPARE(numbers(store->listRuns(bySerial).value()),
                 (std::vector<std::int64_t>{next.number, finished.number}));
    }

    void aRunWrittenStepByStepReadsBackWhole() {
        auto store = openStore(path());
        QVERIFY(store);
        const Run written = record(*store, sampleRunHeader(5), sampleRunSteps(5), Verdict::Failed);
        QVERIFY(written.number > 0);
        const auto loaded = store->loadRun(written.number);
        // The condition in the message keeps failure() from being called on a result that holds a
        // run, since the message may be evaluated even when the check passes.
        QVERIFY2(loaded.ok(), loaded.ok() ? "" : inChinese(loaded.failure()).c_str());
        QCOMPARE(*loaded, written);
        QCOMPARE(reportJson(*loaded, inEnglish), reportJson(written, inEnglish));
    }

    // On a plain integer key SQLite gives a new row the highest number present plus one, so
    // deleting the newest run would free its number. With runs 1 and 2 and the second deleted, the
    // next must be above 2.
    void runNumbersAreNeverReused() {
        std::int64_t last = 0;
        {
            auto store = openStore(path());
            QVERIFY(store);
            record(*store, sampleRunHeader(1), {});
            last = record(*store, sampleRunHeader(2), {}).number;
        }
        {
            // The newest run removed by hand: its number still never comes back.
            auto db = QSqlDatabase::addDatabase("QSQLITE", "edit");
            db.setDatabaseName(path());
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QString("DELETE FROM runs WHERE number = %1").arg(last)));
            db.close();
        }
        // Comes after the block, where the db handle has gone out of scope; a live handle would
        // still count as using the connection.
        QSqlDatabase::removeDatabase("edit");
        auto store = openStore(path());
        QVERIFY(store);
        QVERIFY(record(*store, sampleRunHeader(3), {}).number > last);
    }

    // Three refusals: a step on an ended run, ending that run a second time, and a step for a
    // number that was not given out. The last check makes sure the refused step left nothing
    // behind.
    void stepsAreRefusedOnAClosedRun() {
        auto store = openStore(path());
        QVERIFY(store);
        const Run run = record(*store, sampleRunHeader(1), {});
        QVERIFY(!store->commitStep(run.number, sampleRunSteps(1).front()));
        QVERIFY(!store->endRun(run.number, Verdict::Passed, std::nullopt, "2024-05-01T09:00:00Z"));
        QVERIFY(!store->commitStep(run.number + 100, sampleRunSteps(1).front()));
        QCOMPARE(store->loadRun(run.number).value().steps.size(), std::size_t{0});
    }

    void listsNewestFirstFiltered_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("operatorName");
        QTest::addColumn<QString>("gas");
        QTest::addColumn<int>("verdict");  // -1 any
        QTest::addColumn<QString>("since");
        QTest::addColumn<QString>("until");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<int>>("expected");  // numbers, newest first
        QTest::addColumn<bool>("wholeSerial");
        // Runs 1..6: serials, B-1, A-1, B-2, A-10; operators 张三 / 李四
        // alternately; gas CH4 but run 5 CO; verdicts passed but 2 and 4 failed;
        // started on days 1..6 of May.
        QTest::newRow("all") << ""
                             << ""
                             << "" << -1 << ""
                             << "" << 0 << 100 << QList<int>{6, 5, 4, 3, 2, 1} << false;
        // With wholeSerial false the text is matched as a beginning, so A-1 finds the two runs of
        // that serial, days 1 and 4, and also A-10 of day 6.
        QTest::newRow("serial exactly") << "A-1"
                                        << ""
                                        << "" << -1 << ""
                                        << "" << 0 << 100 << QList<int>{6, 4, 1} << false;
        QTest::newRow("serial whole") << "A-1"
                                      << ""
                                      << "" << -1 << ""
                                      << "" << 0 << 100 << QList<int>{4, 1} << true;
        // No serial is just A, so matching it whole finds nothing, while the next row finds four
        // runs with the same text as a beginning.
        QTest::newRow("serial whole, only longer ones") << "A"
                                                        << ""
                                                        << "" << -1 << ""
                                                        << "" << 0 << 100 << QList<int>{} << true;
        QTest::newRow("serial as typed") << "A"
                                         << ""
                                         << "" << -1 << ""
                                         << "" << 0 << 100 << QList<int>{6, 4, 2, 1} << false;
        QTest::newRow("serial nowhere") << "C"
                                        << ""
                                        << "" << -1 << ""
                                        << "" << 0 << 100 << QList<int>{} << false;
        QTest::newRow("operator") << ""
                                  << "李四"
                                  << "" << -1 << ""
                                  << "" << 0 << 100 << QList<int>{6, 4, 2} << false;
        QTest::newRow("gas") << ""
                             << ""
                             << "CO" << -1 << ""
                             << "" << 0 << 100 << QList<int>{5} << false;
        QTest::newRow("verdict") << ""
                                 << ""
                                 << "" << int(Verdict::Failed) << ""
                                 << "" << 0 << 100 << QList<int>{4, 2} << false;
        // Runs start at 10:00, so days 2 and 3 fall between the bounds, and day 4 starts ten hours
        // after the upper one. No run starts exactly on a bound, so this row does not tell whether
        // the bounds themselves are included.
        QTest::newRow("dates") << ""
                               << ""
                               << "" << -1 << "2024-05-02T00:00:00Z"
                               << "2024-05-04T00:00:00Z" << 0 << 100 << QList<int>{3, 2} << false;
        // From 6, 5, 4, 3, 2, 1 the offset skips 6 and 5 and the limit takes the next two, 4 and
        // 3.
        QTest::newRow("second page") << ""
                                     << ""
                                     << "" << -1 << ""
                                     << "" << 2 << 2 << QList<int>{4, 3} << false;
        // The conditions narrow one another: serials beginning with A give 1, 2, 4 and 6, the
        // operator leaves the odd 1, and its verdict is passed.
        QTest::newRow("together") << "A"
                                  << "张三"
                                  << "" << int(Verdict::Passed) << ""
                                  << "" << 0 << 100 << QList<int>{1} << false;
    }
    void listsNewestFirstFiltered() {
        QFETCH(QString, serial);
        QFETCH(QString, operatorName);
        QFETCH(QString, gas);
        QFETCH(int, verdict);
        QFETCH(QString, since);
        QFETCH(QString, until);
        QFETCH(int, offset);
        QFETCH(int, limit);
        QFETCH(QList<int>, expected);
        QFETCH(bool, wholeSerial);

        auto store = openStore(path());
        QVERIFY(store);
        const char* serials[] = {"A-1", "A-2", "B-1", "A-1", "B-2", "A-10"};
        // written out of order of time, so the list sorts by start, not by number
        for (int i : {2, 1, 3, 4, 6, 5}) {
            Run run = sampleRunHeader(i, serials[i - 1]);
            run.operatorName = i % 2 ? "张三" : "李四";
            run.gas = i == 5 ? "CO" : "CH4";
            run.startedUtc = QString("2024-05-0%1T10:00:00Z").arg(i).toStdString();
            const Run stored =
                record(*store, run, {}, i == 2 || i == 4 ? Verdict::Failed : Verdict::Passed);
            QVERIFY(stored.number > 0);
        }
        // numbers follow writing order; map them back to the day each started
        std::map<std::int64_t, int> day;
        // An empty filter has to return every run here, since the day of each stored number is
        // learned from this list.
        const auto all = store->listRuns({});
        QVERIFY(all.ok());
        for (const auto& run : *all) {
            // Character 9 of a start such as 2024-05-06T10:00:00Z is the last digit of the day, 6
            // here. This holds for days 1 to 9, enough for the six runs.
            day[run.number] = run.startedUtc[9] - '0';
        }
        RunFilter filter;
        filter.serial = serial.toStdString();
        filter.wholeSerial = wholeSerial;
        filter.operatorName = operatorName.toStdString();
        filter.gas = gas.toStdString();
        // A verdict of -1 leaves the filter's field unset. The text fields are set even when
        // empty, and an empty text must not narrow the list.
        if (verdict >= 0) {
            filter.verdict = static_cast<Verdict>(verdict);
        }
        filter.sinceUtc = since.toStdString();
        filter.untilUtc = until.toStdString();
        filter.offset = offset;
        filter.limit = limit;
        const auto runs = store->listRuns(filter);
        QVERIFY(runs.ok());
        QList<int> days;
        for (const auto number : numbers(*runs)) {
            // A number missing from the map would give 0, a day no row expects, so a run unknown
            // to the full list fails the comparison.
            days << day[number];
        }
        QCOMPARE(days, expected);
    }

    // The runs of a bench's run list together, by their batch matched
    // whole (not the batch whose id starts the same), and read back with it.
    void theRunsOfABatchListTogether() {
        auto store = openStore(path());
        QVERIFY(store);
        // Runs 1 and 3 share a batch, run 2 has none, and run 4 has an id that merely begins with
        // the same characters. The filter must give 3 and then 1, and the other two must read back
        // their own values.
        const char* batches[] = {"7f3a", "", "7f3a", "7f3a5"};
        std::vector<std::int64_t> kept;
        for (int i = 1; i <= 4; ++i) {
            Run run = sampleRunHeader(i);
            run.batch = batches[i - 1];
            run.startedUtc = QString("2024-05-0%1T10:00:00Z").arg(i).toStdString();
            kept.push_back(record(*store, run, sampleRunSteps(i)).number);
        }
        RunFilter filter;
        filter.batch = "7f3a";
        const auto runs = store->listRuns(filter);
        QVERIFY(runs.ok());
        QCOMPARE(numbers(*runs), (std::vector<std::int64_t>{kept[2], kept[0]}));
        QCOMPARE((*runs)[0].batch, std::string("7f3a"));
        QCOMPARE(store->loadRun(kept[3]).value().batch, std::string("7f3a5"));
        QCOMPARE(store->loadRun(kept[1]).value().batch, std::string());
    }

    void anOpenRunIsFoundInterruptedWithItsSteps() {
        std::int64_t number = 0;
        const auto steps = sampleRunSteps(1);
        {
            // The store goes away at the end of this block without endRun, which stands for a
            // program that quit in the middle of a run. The two steps committed by then have to be
            // in the file.
            auto store = openStore(path());
            QVERIFY(store);
            number = store->beginRun(sampleRunHeader(1)).value();
            QVERIFY(store->commitStep(number, steps[0]).ok());
            QVERIFY(store->commitStep(number, steps[1]).ok());
            QVERIFY(store->unsentRuns().value().empty());  // an open run is not sent
        }
        auto store = openStore(path());
        QVERIFY(store);
        QCOMPARE(store->closeInterruptedRuns().value(), 1);
        // The second call finds nothing, because the first has given the run its final verdict.
        QCOMPARE(store->closeInterruptedRuns().value(), 0);
        const Run run = store->loadRun(number).value();
        QCOMPARE(run.verdict, Verdict::Interrupted);
        QCOMPARE(run.reason, std::optional(Failure(FailureCode::RunInterrupted)));
        QCOMPARE(QString::fromStdString(inChinese(*run.reason)),
                 QString("程序在运行中退出，运行未完成"));
        // The time of the interruption is not known, so the run ends when its last committed step
        // did.
        QCOMPARE(run.endedUtc, steps[1].endedUtc);
        QCOMPARE(run.steps, (std::vector<RunStep>{steps[0], steps[1]}));
        // Once closed as interrupted the run is due for sending, which it was not while open.
        QCOMPARE(store->unsentRuns().value(), std::vector<std::int64_t>{number});
        QCOMPARE(lockFiles(), QStringList{});
    }

    // Two stores on one file stand for two programs (the window and
    // gasbench-cli calibrate): a run is closed only by the store writing it,
    // whoever looks for runs left open meanwhile.
    void anOpenRunIsLeftToTheStoreWritingIt_data() {
        QTest::addColumn<bool>("itself");
        QTest::newRow("another store looks") << false;
        QTest::newRow("the writing store looks") << true;
    }
    void anOpenRunIsLeftToTheStoreWritingIt() {
        QFETCH(bool, itself);
        auto writer = openStore(path());
        auto other = openStore(path());
        QVERIFY(writer && other);
        const auto steps = sampleRunSteps(1);
        const std::int64_t number = writer->beginRun(sampleRunHeader(1)).value();
        QVERIFY(writer->commitStep(number, steps[0]).ok());

        // Both rows expect 0: a run being written is not taken for an interrupted one, even by the
        // store that writes it.
        QCOMPARE((itself ? *writer : *other).closeInterruptedRuns().value(), 0);
        QCOMPARE(other->loadRun(number).value().verdict, Verdict::Running);

        // The writer can still add a step and end the run after the search, so looking for
        // interrupted runs did not disturb it. The other store then reads the finished run from
        // the shared file.
        QVERIFY(writer->commitStep(number, steps[1]).ok());
        QVERIFY(writer->endRun(number, Verdict::Passed, std::nullopt, "2024-05-01T08:36:05Z").ok());
        const Run run = other->loadRun(number).value();
        QCOMPARE(run.verdict, Verdict::Passed);
        QCOMPARE(run.steps, (std::vector<RunStep>{steps[0], steps[1]}));
        QCOMPARE(lockFiles(), QStringList{});
    }

    // As on a database that cannot be written: the run is not kept (its
    // recorder says why and goes on), and what was kept before stays.
    void aLockFolderThatCannotBeMadeIsReported() {
        auto store = openStore(path());
        QVERIFY(store);
        const Run kept = record(*store, sampleRunHeader(1), sampleRunSteps(1));
        QVERIFY(kept.number > 0);
        // The earlier run may have left the folder there, and a file cannot be created under the
        // name of an existing folder.
        QDir(lockFolder()).removeRecursively();
        // A file where the folder goes: refused even to root.
        QFile blocker(lockFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        // The recorder is used directly because record would print its failure and then lose it,
        // and the failure is what is checked here.
        RunRecorder recorder(*store);
        recorder.begin(sampleRunHeader(2));
        recorder.step(sampleRunSteps(2).front());
        recorder.end(Verdict::Passed, std::nullopt, "2024-05-01T08:36:05Z");
        QVERIFY(recorder.storeFailure());
        const std::string failure = inChinese(*recorder.storeFailure());
        QVERIFY2(QString::fromStdString(failure).contains(lockFolder()), failure.c_str());
        // The recorder keeps the step in memory although the store refused the run.
        QCOMPARE(recorder.run().steps.size(), std::size_t{1});
        QCOMPARE(numbers(store->listRuns({}).value()), std::vector<std::int64_t>{kept.number});
        // The refused run must not stay in the database as an open one, or it would be counted
        // here.
        QCOMPARE(store->closeInterruptedRuns().value(), 0);
    }

    void aFileThatIsNotAHistoryIsReportedAndKept() {
        // Nothing has opened a store yet, so the folders may not exist and the file could not be
        // created without this.
        QVERIFY(QDir().mkpath(QFileInfo(path()).absolutePath()));
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The text has 15 bytes, so the file is 4,500 bytes long and does not begin with the
        // header of an SQLite database. The file must read back byte for byte the same after the
        // refusal.
        const QByteArray garbage = QByteArray("not a database ").repeated(300);
        file.write(garbage);
        file.close();

        auto store = SqlHistoryStore::openSqlite(path());
        QVERIFY(!store.ok());
        QVERIFY2(QString::fromStdString(inChinese(store.failure())).contains(path()),
                 inChinese(store.failure()).c_str());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), garbage);
    }

    // A prefix thousands of runs share is listed another way than a rare
    // one; both list the same runs in the same order.
    void aPrefixOfManyRunsListsLikeARareOne_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("offset");
        // Of the 2,200 runs 44 are B-, leaving 2,156 that begin with A-. The second row thus skips
        // 2,000 and still has 156 left, enough for a full page. A-01 matches 294 runs and A-0042
        // three, those with i = 42, 1042 and 2042.
        QTest::newRow("shared by nearly all") << "A" << 0;
        QTest::newRow("shared by nearly all, a later page") << "A-" << 2000;
        QTest::newRow("shared by a tenth") << "A-01" << 0;
        QTest::newRow("one serial number") << "A-0042" << 0;
    }
    void aPrefixOfManyRunsListsLikeARareOne() {
        QFETCH(QString, serial);
        QFETCH(int, offset);
        // Opened just to create the schema; the store is gone again before the rows are filled in.
        QVERIFY(openStore(path()));
        {
            // 2,200 runs in one statement: A-0000 to A-0999 twice over and
            // some B-, starting out of the order of writing, some at once.
            auto db = QSqlDatabase::addDatabase("QSQLITE", "fill");
            db.setDatabaseName(path());
            QVERIFY(db.open());
            QSqlQuery fill(db);
            // Starts are spread over 1,500 minutes by i * 7919 modulo 1500: i = 0 starts at 00:00,
            // i = 1 at 06:59, i = 2 at 13:58. From i = 1500 on the starts repeat, so 0 and 1500
            // start at the same moment, and the order among equal starts is tested too.
            QVERIFY2(
                fill.exec("INSERT INTO runs (run_key, started_utc, ended_utc, software_version,"
                          " port, baud, station, serial, model, operator_name, gas, range_low,"
                          " range_high, unit, cylinder, cylinder_concentration, cylinder_expiry,"
                          " verdict, reason, sent)"
                          " WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n"
                          " WHERE i < 2199)"
                          " SELECT 'key-' || i, strftime('%Y-%m-%dT%H:%M:%SZ', '2024-01-01',"
                          " '+' || ((i * 7919) % 1500) || ' minutes'), '', '', '', 9600, 1,"
                          " CASE WHEN i % 50 = 7 THEN 'B-' || i ELSE printf('A-%04d', i % 1000)"
                          " END, '', '', '', 0, 0, '', '', NULL, '', 'passed', '', 1 FROM n"),
                qPrintable(fill.lastError().text()));
            db.close();
        }
        QSqlDatabase::removeDatabase("fill");
        auto store = openStore(path());
        QVERIFY(store);
        std::vector<RunSummary> kept;
        const std::string prefix = serial.toStdString();
        RunFilter everything;
        // Above the 2,200 rows, so the whole history comes in one list. Filtered by hand below, it
        // is the reference for what the store's own prefix search must return.
        everything.limit = 3000;
        const auto all = store->listRuns(everything);
        QVERIFY(all.ok());
        for (const auto& run : *all) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // test for the prefix.
            if (run.serial.rfind(prefix, 0) == 0) {
                kept.push_back(run);
            }
        }
        RunFilter filter;
        filter.serial = prefix;
        filter.offset = offset;
        const auto listed = store->listRuns(filter).value();
        // Limiting the offset to the number of matches keeps the iterator within the vector. The
        // page below is cut to 100 runs, the size expected when the filter sets no limit.
        const auto first = kept.begin() + std::min<std::ptrdiff_t>(offset, std::ssize(kept));
        const std::vector<RunSummary> expected(
            first, first + std::min<std::ptrdiff_t>(100, kept.end() - first));
        // Without this, a prefix that matched nothing would let two empty lists pass as equal.
        QVERIFY(!expected.empty());
        QCOMPARE(numbers(listed), numbers(expected));
    }

    void aDatabaseOfANewerVersionIsRefused() {
        {
            auto store = openStore(path());
            QVERIFY(store);
        }
        {
            auto db = QSqlDatabase::addDatabase("QSQLITE", "edit");
            db.setDatabaseName(path());
            QVERIFY(db.open());
            // The version is raised in the file alone, with the tables left as they are, so the
            // refusal has to come from the stored number. The message must name that number.
            QVERIFY(QSqlQuery(db).exec("UPDATE schema_version SET version = 99"));
            db.close();
        }
        QSqlDatabase::removeDatabase("edit");
        auto store = SqlHistoryStore::openSqlite(path());
        QVERIFY(!store.ok());
        QVERIFY2(QString::fromStdString(inChinese(store.failure())).contains("99"),
                 inChinese(store.failure()).c_str());
    }
};

QTEST_GUILESS_MAIN(SqlHistoryStoreTest)
#include "sql_history_store_test.moc"
