/*
 * Runs one PostgreSQL server for all tests, records runs into SQLite histories of their own,
 * pushes them with pushUnsent and compares what the server holds with what the recorder kept. The
 * server keeps its rows from one test to the next, so tests use serials, run numbers and folders
 * that do not clash. The URLs carry no password: it reaches libpq through PGPASSWORD, which
 * initTestCase sets and a test that changes it must put back. A test that stops the server must
 * start it again for those after it.
 */
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include "history/outbox.h"
#include "history/run_recorder.h"
#include "postgres_cluster.h"
#include "qthistory/history_location.h"
#include "qthistory/sql_history_store.h"
#include "sample_run.h"
#include "words/failure_words.h"

namespace {

// A run as the shared history holds it: numbered there, marked sent.
Run asShared(Run run, std::int64_t number) {
    // Number and sent mark are the two fields in which the shared copy may differ from the
    // bench's; the comparisons made with this cover the rest of the run as it is.
    run.number = number;
    run.sent = true;
    return run;
}

// The number a run has in `store`, found by its key among the newest runs.
std::int64_t numberOf(HistoryStore& store, const std::string& key) {
    // The limit has to exceed the runs the whole class sends, or an older run would look missing.
    RunFilter all;
    all.limit = 100000;
    const auto runs = store.listRuns(all);
    if (!runs) {
        // A failed listing and an unknown key both give 0, which callers reject with number > 0.
        return 0;
    }
    for (const auto& run : *runs) {
        if (run.key == key) {
            return run.number;
        }
    }
    return 0;
}

}  // namespace

// The shared history against a real PostgreSQL server started by the test.
class PostgresHistoryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PostgresCluster> cluster;
    QTemporaryDir benches;
    int nextRun = 0;  // a run of its own for each URL that connects

    // Opens a new connection at each call. QVERIFY cannot be used in a function that returns a
    // value, so a failure is logged and comes back as null for the caller to check.
    std::unique_ptr<SqlHistoryStore> shared() {
        auto store = openSharedHistory(cluster->url());
        if (!store) {
            qWarning() << QString::fromStdString(inChinese(store.failure()));
            return nullptr;
        }
        return std::move(store.value());
    }

private slots:
    void initTestCase() {
        if (PostgresCluster::binaries().isEmpty()) {
            QSKIP("PostgreSQL's server programs (Debian's postgresql) are not installed");
        }
        cluster = std::make_unique<PostgresCluster>();
        QVERIFY2(cluster->create(), qPrintable(cluster->error));
        // Set before the first connection, as libpq reads it when connecting.
        qputenv("PGPASSWORD", PostgresCluster::kPassword);
    }

    // Stops the server while its folder still exists: the destructor's body runs before the
    // temporary folder, a member, is removed.
    void cleanupTestCase() { cluster.reset(); }

    void twoBenchesWritingAtOnceLoseNoRun() {
        constexpr int kRunsEach = 15;
        // Sized before the threads start: each thread touches just the element of its own index,
        // so no lock is needed.
        std::vector<std::vector<Run>> written(2);
        std::vector<std::string> failures(2);
        const auto bench = [&](int which) {
            // Opened inside the thread because a Qt SQL connection may be used only by the thread
            // that created it.
            auto local = SqlHistoryStore::openSqlite(
                benches.filePath(QStringLiteral("bench%1/history.sqlite").arg(which)));
            auto remote = openSharedHistory(cluster->url());
            if (!local || !remote) {
                // Failures are kept as text and compared after the join, since a QVERIFY in here
                // would leave just the lambda and not the test.
                failures[static_cast<std::size_t>(which)] =
                    local ? inChinese(remote.failure()) : inChinese(local.failure());
                return;
            }
            for (int i = 0; i < kRunsEach; ++i) {
                RunRecorder recorder(**local);
                // The benches' numbers stay apart, 1000 to 1014 and 2000 to 2014, while their
                // serials, SN-0 to SN-14, are the same on both; runs are told apart later by key.
                recorder.begin(sampleRunHeader(1000 * (which + 1) + i, "SN-" + std::to_string(i)));
                for (const auto& step : sampleRunSteps(i)) {
                    recorder.step(step);
                }
                recorder.end(Verdict::Passed, std::nullopt, "2024-05-01T09:00:00Z");
                // Pushed after each run rather than once at the end, so the two benches keep
                // writing to the server side by side and exactly one run is waiting each time.
                const auto pushed = pushUnsent(**local, **remote);
                if (pushed.sent != 1 || !pushed.failures.empty()) {
                    failures[static_cast<std::size_t>(which)] =
                        pushed.failures.empty() ? "not sent" : inChinese(pushed.failures.front());
                    return;
                }
                written[static_cast<std::size_t>(which)].push_back(recorder.run());
            }
        };
        std::thread first(bench, 0);
        std::thread second(bench, 1);
        // Both joins come before the vectors are read; without them the checks would race with the
        // writers.
        first.join();
        second.join();
        QCOMPARE(failures, (std::vector<std::string>{"", ""}));

        auto store = shared();
        QVERIFY(store);
        for (const auto& runs : written) {
            QCOMPARE(runs.size(), std::size_t{kRunsEach});
            for (const auto& run : runs) {
                const auto number = numberOf(*store, run.key);
                QVERIFY(number > 0);
                QCOMPARE(store->loadRun(number).value(), asShared(run, number));
            }
        }
    }

    void aRunCutOffFromTheServerArrivesOnceWholeLater() {
        const QString path = benches.filePath(QStringLiteral("bench3/history.sqlite"));
        auto local = SqlHistoryStore::openSqlite(path);
        QVERIFY(local.ok());
        auto remote = shared();
        QVERIFY(remote);
        const auto steps = sampleRunSteps(7);

        RunRecorder recorder(**local);
        recorder.begin(sampleRunHeader(7000, "SN-CUT"));
        recorder.step(steps[0]);
        recorder.step(steps[1]);
        // Stopped in mid-run, after two steps. The recorder writes to the local store alone, so
        // the remaining steps must go through unhindered.
        QVERIFY2(cluster->stop(), qPrintable(cluster->error));
        recorder.step(steps[2]);
        recorder.step(steps[3]);
        recorder.end(Verdict::Passed, std::nullopt, "2024-05-01T09:00:00Z");
        QVERIFY(!recorder.storeFailure());  // the bench's own history took it all

        // The remote store still exists but its server is gone: the push has to report one failure
        // and leave the run unsent, ready for the next push.
        const auto cut = pushUnsent(**local, *remote);
        QCOMPARE(cut.sent, 0);
        QCOMPARE(cut.failures.size(), std::size_t{1});
        QCOMPARE((*local)->unsentRuns().value(), std::vector<std::int64_t>{recorder.run().number});
        QVERIFY(!(*local)->loadRun(recorder.run().number).value().sent);
        // This connection ended with the server, so a new one is opened after the restart.
        remote.reset();

        // pg_ctl is called with -w and returns once the server is ready, so connecting right
        // afterwards needs no retry.
        QVERIFY2(cluster->start(), qPrintable(cluster->error));
        remote = shared();
        QVERIFY(remote);
        const auto later = pushUnsent(**local, *remote);
        QCOMPARE(later.sent, 1);
        QVERIFY(later.failures.empty());
        QVERIFY((*local)->unsentRuns().value().empty());
        const auto number = numberOf(*remote, recorder.run().key);
        QVERIFY(number > 0);
        Run expected = recorder.run();
        QCOMPARE(remote->loadRun(number).value(), asShared(expected, number));

        // Sent again (its mark lost on the way back): still there once.
        QCOMPARE(remote->receiveRun(recorder.run()).value(), false);
        RunFilter bySerial;
        bySerial.serial = "SN-CUT";
        QCOMPARE(remote->listRuns(bySerial).value().size(), std::size_t{1});
        // The earlier push marked the run sent in the local history, so nothing is left to offer:
        // neither newly sent nor already there.
        const auto again = pushUnsent(**local, *remote);
        QCOMPARE(again.sent + again.alreadyThere, 0);
    }

    // The URL's query reaches libpq: its port, and the options that change
    // how the connection is made; a failure carries the server's or libpq's
    // reason. A URL that connects takes a run.
    void theUrlsOptionsReachTheConnection_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("failure");  // empty: the run arrives
        // The row without a port counts on failing at 5432; a server listening there would let it
        // connect.
        QVERIFY(cluster->port() != 5432);
        const QString folder = cluster->socketFolder();
        const QString port = QString::number(cluster->port());
        QTest::newRow("socket at the server's port")
            << "host=" + folder + "&port=" + port << QString();
        // No port in the query, so libpq falls back to 5432, and its message names the socket file
        // it looked for.
        QTest::newRow("socket at libpq's own port") << "host=" + folder << ".s.PGSQL.5432";
        QTest::newRow("loopback at the server's port")
            << "host=127.0.0.1&port=" + port << QString();
        QTest::newRow("loopback, TLS required of a server without")
            << "host=127.0.0.1&port=" + port + "&sslmode=require"
            << "server does not support SSL, but SSL was required";
        // With prefer, libpq goes on without TLS when the server has none, where require gives up.
        QTest::newRow("loopback, TLS if the server has it")
            << "host=127.0.0.1&port=" + port + "&sslmode=prefer" << QString();
        // The %20 decodes to a space, giving the server "-c no_such_setting=1", which it refuses
        // while the connection is being set up.
        QTest::newRow("a setting the server does not know")
            << "host=" + folder + "&port=" + port + "&options=-c%20no_such_setting=1"
            << "unrecognized configuration parameter \"no_such_setting\"";
        QTest::newRow("a timeout of our own")
            << "host=" + folder + "&port=" + port + "&connect_timeout=20" << QString();
    }
    void theUrlsOptionsReachTheConnection() {
        QFETCH(QString, query);
        QFETCH(QString, failure);
        // Each row's query names the host to use, in place of the localhost written here.
        const QString url = QStringLiteral("postgresql://%1@localhost/postgres?")
                                .arg(QString::fromLatin1(PostgresCluster::kUser)) +
                            query;
        auto remote = openSharedHistory(url);
        if (!failure.isEmpty()) {
            QVERIFY2(!remote.ok(), qPrintable(url));
            const QString message = QString::fromStdString(inChinese(remote.failure()));
            QVERIFY2(message.startsWith(QStringLiteral("无法连接共享历史数据库")),
                     qPrintable(message));
            QVERIFY2(message.contains(failure), qPrintable(message));
            return;
        }
        QVERIFY2(remote.ok(), remote.ok() ? "" : inChinese(remote.failure()).c_str());
        // Taken only once connected, so rows that fail use no number: the first row that connects
        // gets url0 and 9000, the next url1 and 9001.
        const int n = nextRun++;
        auto local = SqlHistoryStore::openSqlite(
            benches.filePath(QStringLiteral("url%1/history.sqlite").arg(n)));
        QVERIFY(local.ok());
        RunRecorder recorder(**local);
        recorder.begin(sampleRunHeader(9000 + n, "SN-URL"));
        for (const auto& step : sampleRunSteps(n)) {
            recorder.step(step);
        }
        recorder.end(Verdict::Passed, std::nullopt, "2024-05-01T09:00:00Z");
        const auto pushed = pushUnsent(**local, **remote);
        QCOMPARE(pushed.sent, 1);
        // Read back over a second connection with the cluster's plain URL, so the check does not
        // depend on the options under test.
        auto store = shared();
        QVERIFY(store);
        const auto number = numberOf(*store, recorder.run().key);
        QVERIFY(number > 0);
        QCOMPARE(store->loadRun(number).value(), asShared(recorder.run(), number));
    }

    // Quoted for the conninfo QPSQL builds: a value with a space, a quote and a
    // backslash arrives as written.
    void anOptionsValueArrivesAsWritten() {
        auto remote = openSharedHistory(
            cluster->url(QStringLiteral("application_name=bench%203's%20%5C%20line")));
        QVERIFY2(remote.ok(), remote.ok() ? "" : inChinese(remote.failure()).c_str());
        {
            // The probe and its query live in a block of their own: Qt wants no QSqlDatabase or
            // QSqlQuery left on a connection when removeDatabase is called.
            auto probe =
                QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("probe"));
            probe.setHostName(cluster->socketFolder());
            probe.setPort(cluster->port());
            probe.setUserName(QString::fromLatin1(PostgresCluster::kUser));
            probe.setDatabaseName(QStringLiteral("postgres"));
            QVERIFY(probe.open());
            QSqlQuery names(probe);
            // Leaves out the probe's own session and any that does not carry the tested name, such
            // as the server's background processes.
            QVERIFY(names.exec(QStringLiteral(
                "SELECT application_name FROM pg_stat_activity WHERE pid <> pg_backend_pid()"
                " AND application_name LIKE 'bench%'")));
            QStringList seen;
            while (names.next()) {
                seen << names.value(0).toString();
            }
            QCOMPARE(seen, QStringList{QStringLiteral("bench 3's \\ line")});
        }
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    }

    void aWrongPasswordIsOneClearMessage() {
        qputenv("PGPASSWORD", "wrong");
        auto store = openSharedHistory(cluster->url());
        // Put back before the first check, because a failing QVERIFY returns at once and would
        // leave the wrong password to the tests that follow.
        qputenv("PGPASSWORD", PostgresCluster::kPassword);
        QVERIFY(!store.ok());
        const QString message = QString::fromStdString(inChinese(store.failure()));
        QVERIFY2(message.contains(QStringLiteral("password authentication failed")),
                 qPrintable(message));
        QVERIFY2(message.startsWith(QStringLiteral("无法连接共享历史数据库")), qPrintable(message));
        // The password tried must not show up in a message meant for the user.
        QVERIFY2(!message.contains(QStringLiteral("wrong")), qPrintable(message));
        QCOMPARE(message.count(QLatin1Char('\n')), 0);
    }

    // The batches of the runs received, newest first, each with its first
    // start and its count of runs: the statement that lists a bench's own.
    void theBatchesReceivedAreListed() {
        auto store = shared();
        QVERIFY(store);
        // The later start of b-1 arrives first, so taking the start of the first run received
        // would give 08:00:05 instead of the expected 08:00:00.
        const std::vector<std::pair<std::string, std::string>> received = {
            {"b-1", "2024-06-01T08:00:05Z"},
            {"b-2", "2024-06-02T08:00:00Z"},
            {"b-1", "2024-06-01T08:00:00Z"}};
        for (std::size_t i = 0; i < received.size(); ++i) {
            Run run = sampleRun(static_cast<int>(i), "SN-B" + std::to_string(i));
            // A key of its own makes each run new to the store; receiveRun answers false for one
            // it already holds.
            run.key = "batch-received-" + std::to_string(i);
            run.batch = received[i].first;
            run.startedUtc = received[i].second;
            QVERIFY(store->receiveRun(run).value());
        }
        // b-2 leads with its start on 2 June, and b-1 counts two runs. The whole list is compared,
        // so a batch sent by another test would break this one.
        const std::vector<BatchSummary> expected = {{"b-2", "2024-06-02T08:00:00Z", 1},
                                                    {"b-1", "2024-06-01T08:00:00Z", 2}};
        QCOMPARE(store->listBatches().value(), expected);
    }
};

QTEST_GUILESS_MAIN(PostgresHistoryTest)
#include "postgres_history_test.moc"
