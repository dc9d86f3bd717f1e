/*
 * Checks lastRunOf, which looks up the newest run whose serial number is exactly the one asked
 * for. Most tests fill an in-memory store that filters, orders and pages its runs, then ask once.
 * The answer has two layers: the outer one says whether the history could be read, the inner one
 * holds the run or nothing. Runs are told apart by their numbers, which follow the order of
 * adding.
 */
#include <QtTest>

#include <string>
#include <vector>

#include "english_failure.h"
#include "run_history/last_run.h"
#include "run_history/unavailable_history.h"

// The newest run of one serial number, among runs whose serial numbers
// start with it.

namespace {

// Lists as a store does: serial numbers from their start, newest (highest
// number) first, a page at a time.
class ListingStore : public UnavailableHistory {
public:
    ListingStore() : UnavailableHistory(Failure(FailureCode::HistoryError, {"-"})) {}

    std::vector<RunSummary> runs;  // oldest first
    // Lets a test tell a single query from a search that pages through longer serial numbers.
    int listsAsked = 0;

    // Walks the runs from the back, so the matches come out newest first, and cuts the page from
    // them afterwards. Without wholeSerial a common start is enough: asking for SN-1 then lists
    // SN-10 as well.
    Result<std::vector<RunSummary>> listRuns(const RunFilter& filter) override {
        ++listsAsked;
        std::vector<RunSummary> matching;
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            if (filter.wholeSerial ? run->serial == filter.serial
                                   : run->serial.starts_with(filter.serial)) {
                matching.push_back(*run);
            }
        }
        // Both ends are held to the number of matches, so an offset past the last one gives an
        // empty page. With 3 matches, offset 2 and limit 5, the page runs from 2 to 3 and holds
        // one run.
        const auto from = std::min(matching.size(), static_cast<std::size_t>(filter.offset));
        const auto to = std::min(matching.size(), from + static_cast<std::size_t>(filter.limit));
        return std::vector<RunSummary>(matching.begin() + static_cast<std::ptrdiff_t>(from),
                                       matching.begin() + static_cast<std::ptrdiff_t>(to));
    }

    void add(const std::string& serial, Verdict verdict) {
        RunSummary run;
        // Numbers start at 1, which leaves 0 free to mean "none" in the test rows.
        run.number = static_cast<std::int64_t>(runs.size()) + 1;
        run.serial = serial;
        run.verdict = verdict;
        runs.push_back(run);
    }
};

}  // namespace

class LastRunTest : public QObject {
    Q_OBJECT
private slots:
    void findsTheNewestRunOfExactlyThatSerial_data() {
        QTest::addColumn<QStringList>("serials");  // oldest first; each run passed but the last
        QTest::addColumn<QString>("asked");
        QTest::addColumn<qint64>("found");  // 0: none

        QTest::newRow("the newest of several")
            << QStringList{"SN-1", "SN-2", "SN-1"} << QStringLiteral("SN-1") << qint64(3);
        QTest::newRow("not a longer serial that starts so")
            << QStringList{"SN-1", "SN-10", "SN-100"} << QStringLiteral("SN-1") << qint64(1);
        QTest::newRow("only longer ones")
            << QStringList{"SN-10", "SN-11"} << QStringLiteral("SN-1") << qint64(0);
        QTest::newRow("never seen") << QStringList{"SN-1"} << QStringLiteral("SN-9") << qint64(0);
        QTest::newRow("case counts") << QStringList{"sn-1"} << QStringLiteral("SN-1") << qint64(0);
        QTest::newRow("nothing typed") << QStringList{"SN-1"} << QString() << qint64(0);
    }

    void findsTheNewestRunOfExactlyThatSerial() {
        QFETCH(QStringList, serials);
        QFETCH(QString, asked);
        QFETCH(qint64, found);

        ListingStore store;
        for (const QString& serial : serials) {
            store.add(serial.toStdString(), Verdict::Passed);
        }
        // The last run added differs in verdict, so an older run cannot pass for it: in the first
        // row run 3 failed, while run 1 of the same serial passed.
        store.runs.back().verdict = Verdict::Failed;
        const auto last = lastRunOf(store, asked.toStdString());
        QVERIFY(last.ok());
        QCOMPARE(last->has_value(), found != 0);
        if (found != 0) {
            QCOMPARE((*last)->number, found);
            QCOMPARE((*last)->serial, asked.toStdString());
            QCOMPARE((*last)->verdict,
                     found == qint64(serials.size()) ? Verdict::Failed : Verdict::Passed);
        }
    }

    // A serial number that many newer ones start with is found behind
    // them, in one query.
    void looksBehindNewerLongerSerials() {
        ListingStore store;
        store.add("SN-1", Verdict::Cancelled);
        // Adds SN-10 to SN-1999 by way of three-digit endings, all newer than run 1. In a listing
        // by common start, run 1 would come last of 1001.
        for (int i = 0; i < 1000; ++i) {
            store.add("SN-1" + std::to_string(i), Verdict::Passed);
        }
        const auto last = lastRunOf(store, "SN-1");
        QVERIFY(last.ok());
        QCOMPARE(store.listsAsked, 1);
        QVERIFY(last->has_value());
        QCOMPARE((*last)->number, qint64(1));
        QCOMPARE((*last)->verdict, Verdict::Cancelled);
    }

    void aHistoryThatCannotListSaysWhy() {
        UnavailableHistory store(Failure(FailureCode::StepsDamaged, {"history.sqlite", "3"}));
        const auto last = lastRunOf(store, "SN-1");
        QVERIFY(!last.ok());
        // The text names both the file and the run given to the store's failure, so lastRunOf must
        // hand on the store's own reason.
        QCOMPARE(inEnglish(last.failure()),
                 std::string("the steps of run 3 in the history history.sqlite are damaged"));
    }
};

QTEST_GUILESS_MAIN(LastRunTest)
#include "last_run_test.moc"
