/*
 * Runs the history commands in-process against real SQLite stores and checks both the exit status
 * and the text written to the console streams. Each test builds its own Histories, calls open()
 * before anything else, stores runs with keep(), then hands a command the stores and the console.
 * Because no store or stream is shared between tests, they can run in any order.
 */
#include <QTemporaryDir>
#include <QtTest>
#include <nlohmann/json.hpp>

#include <sstream>

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/history_commands.h"
#include "qthistory/sql_history_store.h"
#include "run_history/unavailable_history.h"
#include "sample_run.h"

// history and report over SQLite histories in a folder of the test's own.

namespace {

using nlohmann::json;

// Member order matters here. The stores are declared after dir, so they are destroyed before the
// folder that holds their files is removed, and out and err must exist before console is built
// from them.
struct Histories {
    QTemporaryDir dir;
    std::unique_ptr<SqlHistoryStore> bench;
    std::unique_ptr<SqlHistoryStore> shared;
    std::ostringstream out;
    std::ostringstream err;
    Console console{out, err, false, [] { return false; }};

    bool open() {
        auto b = SqlHistoryStore::openSqlite(dir.filePath("bench.sqlite"));
        auto s = SqlHistoryStore::openSqlite(dir.filePath("shared.sqlite"));
        // Both stores must open before either is moved into its member, so a failure leaves bench
        // and shared null.
        if (!b || !s) {
            return false;
        }
        bench = std::move(b.value());
        shared = std::move(s.value());
        return true;
    }

    // A whole run of `serial` started on `startedUtc`, one of `batch`.
    bool keep(int n, const std::string& serial, const std::string& startedUtc,
              const std::string& batch = {}) {
        // Only the start time and batch are replaced; steps, verdict, reason and end time stay as
        // sampleRun() made them.
        Run run = sampleRun(n, serial);
        run.startedUtc = startedUtc;
        run.batch = batch;
        auto number = bench->beginRun(run);
        if (!number) {
            return false;
        }
        // Steps go in under the number beginRun() returned, not under n. A refused step ends
        // keep() at once, leaving the run begun but never ended.
        for (const RunStep& step : run.steps) {
            if (!bench->commitStep(*number, step)) {
                return false;
            }
        }
        return bool(bench->endRun(*number, run.verdict, run.reason, run.endedUtc));
    }

    Invocation invocation(const QString& line) {
        std::vector<std::string> words;
        // Words are cut at every blank and quotes mean nothing, so no argument in a line may
        // contain a blank.
        for (const QString& word : line.split(' ', Qt::SkipEmptyParts)) {
            words.push_back(word.toStdString());
        }
        const ParsedCommandLine parsed = parseCommandLine(words);
        // A line that does not parse yields a default Invocation instead of failing here, so a
        // mistyped line only shows up in the checks that follow.
        return parsed.invocation.value_or(Invocation{});
    }
};

}  // namespace

class CliHistoryTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with lists() by name and runs lists() once per row, each time with fresh
    // stores.
    void lists_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("serials");  // newest first
        QTest::newRow("all") << "history --json" << QStringList{"SN-20", "SN-11", "SN-10"};
        QTest::newRow("by serial, as typed so far")
            << "history --json --serial SN-1" << QStringList{"SN-11", "SN-10"};
        QTest::newRow("since a day")
            << "history --json --since 2024-05-02" << QStringList{"SN-20", "SN-11"};
        // A filter that matches nothing must still end in Done, with no runs listed.
        QTest::newRow("none") << "history --json --serial XX" << QStringList{};
        QTest::newRow("one bench's calibration")
            << "history --json --batch 0c1d" << QStringList{"SN-11", "SN-10"};
    }
    void lists() {
        QFETCH(QString, line);
        QFETCH(QStringList, serials);
        Histories h;
        QVERIFY(h.open());
        QVERIFY(h.keep(1, "SN-10", "2024-05-01T08:00:00Z", "0c1d"));
        QVERIFY(h.keep(2, "SN-20", "2024-05-03T08:00:00Z"));
        // Kept last but started between the other two, so the expected order SN-20, SN-11, SN-10
        // holds only when sorting by start time, not by run number.
        QVERIFY(h.keep(3, "SN-11", "2024-05-02T12:00:00Z", "0c1d"));

        QCOMPARE(listHistory(h.invocation(line), *h.bench, h.console), ExitStatus::Done);
        const json runs = json::parse(h.out.str())["runs"];
        QStringList listed;
        for (const json& run : runs) {
            listed << QString::fromStdString(run["serial"].get<std::string>());
            QCOMPARE(run["verdict"].get<std::string>(), std::string("failed"));
            QCOMPARE(run["operator"].get<std::string>(), std::string("张三"));
            QVERIFY(!run["sent"].get<bool>());
            // get<std::string>() throws on null, so a run without a batch has to carry an empty
            // string.
            QCOMPARE(run["batch"].get<std::string>(),
                     std::string(run["serial"] == "SN-20" ? "" : "0c1d"));
        }
        QCOMPARE(listed, serials);
    }

    void csvQuotesWhatNeedsIt() {
        Histories h;
        QVERIFY(h.open());
        // The serial SN,"7" holds both a comma and quotes: the field is wrapped in quotes and each
        // inner quote doubled, giving "SN,""7""".
        QVERIFY(h.keep(1, "SN,\"7\"", "2024-05-01T08:00:00Z"));
        QCOMPARE(listHistory(h.invocation("history --csv"), *h.bench, h.console), ExitStatus::Done);
        QCOMPARE(
            QString::fromStdString(h.out.str()),
            QString("run,started,serial,model,operator,gas,verdict,sent\r\n"
                    "1,2024-05-01T08:00:00Z,\"SN,\"\"7\"\"\",GS-100 甲烷,张三,CH4,failed,no\r\n"));
    }

    // What the history says goes out in the command line's English.
    void aRunNotThereIsToldInEnglish() {
        Histories h;
        QVERIFY(h.open());
        const Invocation report = h.invocation("report 7 --json " + h.dir.filePath("run.json"));
        QCOMPARE(writeJsonReport(report, *h.bench, h.console), ExitStatus::Failed);
        QCOMPARE(QString::fromStdString(h.err.str()),
                 QString("gasbench-cli: the history has no run 7\n"));
    }

    // Every run once, then nothing left to send; a history that does not
    // take them leaves them unsent and says so.
    void pushSendsEachRunOnce() {
        Histories h;
        QVERIFY(h.open());
        QVERIFY(h.keep(1, "SN-10", "2024-05-01T08:00:00Z"));
        QVERIFY(h.keep(2, "SN-20", "2024-05-03T08:00:00Z"));

        QCOMPARE(pushHistory(*h.bench, *h.shared, h.console), ExitStatus::Done);
        // The second push finds nothing unsent and still succeeds; the count of 2 below shows that
        // no run was stored twice.
        QCOMPARE(pushHistory(*h.bench, *h.shared, h.console), ExitStatus::Done);
        const auto there = h.shared->listRuns(RunFilter{});
        QVERIFY(there);
        QCOMPARE(int(there->size()), 2);
        const auto unsent = h.bench->unsentRuns();
        QVERIFY(unsent && unsent->empty());

        // A new unsent run gives the push to the unavailable history something to fail on.
        QVERIFY(h.keep(3, "SN-30", "2024-05-04T08:00:00Z"));
        UnavailableHistory gone(Failure(
            FailureCode::CannotConnectShared,
            {"postgresql://bench@db/history", "server closed the connection unexpectedly"}));
        QCOMPARE(pushHistory(*h.bench, gone, h.console), ExitStatus::Failed);
        QVERIFY2(h.err.str().find("server closed the connection") != std::string::npos,
                 h.err.str().c_str());
        // The failed push must leave run 3 unsent, so that the next one delivers it and the shared
        // count goes from 2 to 3.
        QCOMPARE(h.bench->unsentRuns()->size(), std::size_t(1));
        QCOMPARE(pushHistory(*h.bench, *h.shared, h.console), ExitStatus::Done);
        QCOMPARE(h.shared->listRuns(RunFilter{})->size(), std::size_t(3));
    }
};

QTEST_GUILESS_MAIN(CliHistoryTest)
#include "cli_history_test.moc"
