#include <QTest>

#include "client/module_search.h"
#include "fake_line.h"
#include "fake_module.h"

namespace {

struct Bench {
    FakeLine line;
    ModuleClient client{line, line};
    std::vector<SearchProgress> progress;

    Result<std::vector<FoundModule>> search(const SearchPlan& plan = {}) {
        return findModule(client, plan,
                          [this](const SearchProgress& step) { progress.push_back(step); });
    }

    int requestsAt(int baud) const {
        return int(std::count_if(line.written.begin(), line.written.end(),
                                 [baud](const FakeLine::Written& w) { return w.baud == baud; }));
    }
};

bool progressClimbsToItsEnd(const std::vector<SearchProgress>& progress) {
    for (std::size_t i = 1; i < progress.size(); ++i) {
        if (progress[i].done < progress[i - 1].done || progress[i].total != progress[0].total) {
            return false;
        }
    }
    return !progress.empty() && progress.back().done == progress.back().total;
}

}  // namespace

class ModuleSearchTest : public QObject {
    Q_OBJECT

private slots:
    void findsTheModuleThroughStation250_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("requests");  // 9600, 19200, 4800, 2400 in turn
        QTest::newRow("9600") << 9600 << 1;
        QTest::newRow("19200") << 19200 << 2;
        QTest::newRow("4800") << 4800 << 3;
        QTest::newRow("2400") << 2400 << 4;
    }
    void findsTheModuleThroughStation250() {
        QFETCH(int, baud);
        QFETCH(int, requests);
        Bench bench;
        FakeModule module;
        module.station = 23;
        module.baud = baud;
        module.attach(bench.line);

        const auto found = bench.search();
        QVERIFY(found.ok());
        QCOMPARE(*found, (std::vector<FoundModule>{{baud, 23}}));
        QCOMPARE(int(bench.line.written.size()), requests);
        QVERIFY(std::all_of(bench.line.written.begin(), bench.line.written.end(),
                            [](const auto& w) { return w.bytes[0] == 250; }));
        QVERIFY(progressClimbsToItsEnd(bench.progress));
        // The port goes back to the rate it had.
        QCOMPARE(bench.line.settings(), std::string("9600,N,8,1"));
    }

    // A module that ignores station 250 is found by asking every station.
    void sweepsTheStationsWhenNothingAnswers250() {
        Bench bench;
        FakeModule module;
        module.station = 12;
        module.baud = 4800;
        module.answersStation250 = false;
        module.attach(bench.line);

        const auto found = bench.search();
        QVERIFY(found.ok());
        QCOMPARE(*found, (std::vector<FoundModule>{{4800, 12}}));
        // Three rounds of 250 at each rate; then every station at 9600,
        // 19200 and 4800, where the sweep ends.
        QCOMPARE(bench.requestsAt(2400), 3);
        QCOMPARE(bench.requestsAt(9600), 3 + 247);
        QCOMPARE(bench.requestsAt(4800), 3 + 247);
        QCOMPARE(bench.line.written.back().bytes[0], std::uint8_t(247));
        QVERIFY(progressClimbsToItsEnd(bench.progress));
        QCOMPARE(bench.progress.back().total, 3 * 4 + 247 * 4);
    }

    void sweepFindsEveryStationAtTheRate() {
        Bench bench;
        FakeModule first;
        first.station = 3;
        first.answersStation250 = false;
        first.attach(bench.line);
        FakeModule second;
        second.station = 200;
        second.answersStation250 = false;
        second.attach(bench.line);

        const auto found = bench.search();
        QVERIFY(found.ok());
        QCOMPARE(*found, (std::vector<FoundModule>{{9600, 3}, {9600, 200}}));
        QCOMPARE(bench.requestsAt(19200), 3);
    }

    void sweepAsksBrieflyAndOnce() {
        Bench bench;
        SearchPlan plan;
        plan.rates = {9600};
        plan.sweepTurnaroundUs = 10'000;
        QVERIFY(bench.search(plan).ok());
        QCOMPARE(int(bench.line.written.size()), 3 + 247);
        const auto& station1 = bench.line.written[3];
        const auto& station2 = bench.line.written[4];
        QCOMPARE(station1.bytes[0], std::uint8_t(1));
        QCOMPARE(station2.atUs - station1.atUs, replyTimeoutUs(8, 7, 9600, 10'000));
    }

    void nothingOnTheLineFindsNothing() {
        Bench bench;
        const auto found = bench.search();
        QVERIFY(found.ok());
        QVERIFY(found->empty());
        QCOMPARE(int(bench.line.written.size()), 3 * 4 + 247 * 4);
        QVERIFY(progressClimbsToItsEnd(bench.progress));
        QCOMPARE(bench.line.settings(), std::string("9600,N,8,1"));
    }

    void cancelEndsTheSearch() {
        Bench bench;
        bench.client.setCancel([&] { return bench.progress.size() >= 5; });
        const auto found = bench.search();
        QVERIFY(!found.ok());
        QCOMPARE(QString::fromStdString(found.error()), QString("cancelled"));
        QCOMPARE(int(bench.line.written.size()), 5);
        QCOMPARE(bench.line.settings(), std::string("9600,N,8,1"));
    }
};

QTEST_GUILESS_MAIN(ModuleSearchTest)
#include "module_search_test.moc"
