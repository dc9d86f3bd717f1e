/*
 * Checks two ways of looking for modules: findModule(), which asks station 250 at the rates in
 * turn and goes through the stations if nothing answers, and findAllModules(), which asks stations
 * 1 to 247 at every rate of its plan. A test attaches FakeModules to the line of a Bench, runs one
 * search or sweep, and compares the result with the requests the line recorded and the progress
 * steps the Bench collected. Modules, patience and cancel conditions have to be set before the
 * run, which returns when the search is over. Several tests also check that the port gets its
 * earlier rate back.
 */
#include <QTest>

#include <memory>

#include "client/module_search.h"
#include "english_failure.h"
#include "fake_line.h"
#include "fake_module.h"

namespace {

struct Bench {
    FakeLine line;
    // The client is built on line, so line must stay declared before it: members are initialised
    // in order of declaration.
    ModuleClient client{line, line};
    // Steps of successive runs pile up here, so a Bench serves one run if progressClimbsToItsEnd()
    // is to hold.
    std::vector<SearchProgress> progress;

    Result<std::vector<FoundModule>> search(const SearchPlan& plan = {}) {
        return findModule(client, plan,
                          [this](const SearchProgress& step) { progress.push_back(step); });
    }

    Result<LineSweep> sweep(const SearchPlan& plan = {}) {
        return findAllModules(client, plan,
                              [this](const SearchProgress& step) { progress.push_back(step); });
    }

    int requestsTo(std::uint8_t station) const {
        // The first byte of a request is the station it addresses. Repeated requests count too.
        return int(
            std::count_if(line.written.begin(), line.written.end(),
                          [station](const FakeLine::Written& w) { return w.bytes[0] == station; }));
    }

    int requestsAt(int baud) const {
        return int(std::count_if(line.written.begin(), line.written.end(),
                                 [baud](const FakeLine::Written& w) { return w.baud == baud; }));
    }
};

bool progressClimbsToItsEnd(const std::vector<SearchProgress>& progress) {
    // done may stand still but not fall, total must not change, and the last step has to reach
    // total, so a search that finds its module early must still report the end. No steps at all
    // counts as a failure.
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
        // A round asks once at each rate before any rate is asked again, so a module at 2400 is
        // found with the fourth request, not the tenth.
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
        // The requests went to 250, so the 23 has to be taken from the reply.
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
        // Station 12 answered on the way, yet the sweep went on to the last station at that rate
        // before it stopped.
        QCOMPARE(bench.line.written.back().bytes[0], std::uint8_t(247));
        QVERIFY(progressClimbsToItsEnd(bench.progress));
        // 12 requests to station 250 and 988 to the stations make 1000. The total covers all four
        // rates, though 2400 was not swept.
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
        // 19200 got its three rounds of 250 and no sweep, since the sweep ends with the first rate
        // at which modules answer.
        QCOMPARE(bench.requestsAt(19200), 3);
    }

    void sweepAsksBrieflyAndOnce() {
        Bench bench;
        SearchPlan plan;
        plan.rates = {9600};
        plan.sweepTurnaroundUs = 10'000;
        QVERIFY(bench.search(plan).ok());
        QCOMPARE(int(bench.line.written.size()), 3 + 247);
        // Entries 0 to 2 are the three rounds of 250 at the single rate, so the sweep starts at
        // index 3.
        const auto& station1 = bench.line.written[3];
        const auto& station2 = bench.line.written[4];
        QCOMPARE(station1.bytes[0], std::uint8_t(1));
        // An absent station costs 8 bytes out, 7 back and 10 ms, about 25.6 ms at 9600. Seven
        // bytes are a reply with one register: 3 + 2 + 2.
        QCOMPARE(station2.atUs - station1.atUs, replyTimeoutUs(8, 7, 9600, 10'000));
    }

    void nothingOnTheLineFindsNothing() {
        Bench bench;
        const auto found = bench.search();
        QVERIFY(found.ok());
        // Finding nothing is a success with an empty list; a failure is kept for a search that
        // could not finish.
        QVERIFY(found->empty());
        QCOMPARE(int(bench.line.written.size()), 3 * 4 + 247 * 4);
        QVERIFY(progressClimbsToItsEnd(bench.progress));
        QCOMPARE(bench.line.settings(), std::string("9600,N,8,1"));
    }

    // Every station at every rate, each module with its rate; station 250,
    // which they would all answer at once, is never asked.
    void sweepOfEveryStationFindsEveryModule() {
        Bench bench;
        std::vector<std::unique_ptr<FakeModule>> modules;
        for (const auto& [baud, station] : std::vector<std::pair<int, int>>{
                 {9600, 1}, {9600, 100}, {9600, 247}, {4800, 5}, {2400, 100}}) {
            // attach() ties the line to this very object, so each module needs an address that
            // stays put while the vector grows.
            modules.push_back(std::make_unique<FakeModule>());
            modules.back()->baud = baud;
            modules.back()->station = std::uint8_t(station);
            modules.back()->attach(bench.line);
        }

        const auto swept = bench.sweep();
        QVERIFY(swept.ok());
        // The finds come in the order of the sweep, by rate and then by station. Station 100
        // appears twice because the rate is part of a find.
        QCOMPARE(swept->modules, (std::vector<FoundModule>{
                                     {9600, 1}, {9600, 100}, {9600, 247}, {4800, 5}, {2400, 100}}));
        QVERIFY(swept->collisions.empty());
        QVERIFY(!swept->cancelled);
        for (const int baud : {9600, 19200, 4800, 2400}) {
            QCOMPARE(bench.requestsAt(baud), 247);
        }
        QCOMPARE(bench.requestsTo(250), 0);
        QVERIFY(progressClimbsToItsEnd(bench.progress));
        QCOMPARE(bench.progress.back().total, 247 * 4);
        QCOMPARE(bench.progress.back().found, 5);
        QCOMPARE(bench.line.settings(), std::string("9600,N,8,1"));
    }

    // An absent station costs one short wait: the request, a reply's time
    // and the sweep's turnaround.
    void sweepAsksAbsentStationsOnce() {
        Bench bench;
        SearchPlan plan;
        plan.rates = {19200};
        const auto swept = bench.sweep(plan);
        QVERIFY(swept.ok());
        QVERIFY(swept->modules.empty());
        QCOMPARE(int(bench.line.written.size()), 247);
        for (std::size_t i = 1; i < bench.line.written.size(); ++i) {
            // Entry i went to station i + 1, so no station is skipped or asked twice.
            QCOMPARE(bench.line.written[i].bytes[0], std::uint8_t(i + 1));
            QCOMPARE(bench.line.written[i].atUs - bench.line.written[i - 1].atUs,
                     replyTimeoutUs(8, 7, 19200, plan.sweepTurnaroundUs));
        }
    }

    // A station whose reply came but not whole is asked again, with the
    // client's patience: a damaged reply, one that starts too late for the
    // sweep's short wait.
    void sweepAsksAgainAfterADamagedReply_data() {
        QTest::addColumn<bool>("damagedOnce");
        QTest::addColumn<int>("turnaroundUs");
        QTest::newRow("damaged once") << true << 20'000;
        // With 35 ms the reply has begun when the sweep's wait ends but is not whole. Those first
        // bytes tell a slow station from an absent one, and the client's longer wait then takes
        // the reply whole.
        QTest::newRow("cut short by the sweep's wait") << false << 35'000;
    }
    void sweepAsksAgainAfterADamagedReply() {
        QFETCH(bool, damagedOnce);
        QFETCH(int, turnaroundUs);
        Bench bench;
        FakeModule module;
        module.station = 20;
        module.turnaroundUs = turnaroundUs;
        module.attach(bench.line);
        // In the row without damage the flag starts as already spent, so the replies pass
        // unchanged.
        bool damaged = !damagedOnce;
        // Keeps what attach() installed, so it must come after attach() and before the wrapper
        // replaces respond. The wrapper refers to answers and damaged, which have to live until
        // the sweep ends.
        const auto answers = bench.line.respond;
        bench.line.respond = [&](const std::vector<std::uint8_t>& request, int baud) {
            auto replies = answers(request, baud);
            if (!damaged && !replies.empty()) {
                damaged = true;
                // Inverts the last CRC byte: the length stays right and the check fails. The flag
                // limits this to the first reply, so the second request succeeds.
                replies.front().bytes.back() ^= 0xFF;
            }
            return replies;
        };
        SearchPlan plan;
        plan.rates = {9600};
        const auto swept = bench.sweep(plan);
        QVERIFY(swept.ok());
        QCOMPARE(swept->modules, (std::vector<FoundModule>{{9600, 20}}));
        QVERIFY(swept->collisions.empty());
        QCOMPARE(bench.requestsTo(20), 2);
    }

    // Two modules at one station answer together: every try collides.
    void sweepReportsModulesThatCollide() {
        Bench bench;
        FakeModule first;
        first.station = 9;
        first.attach(bench.line);
        FakeModule second;
        second.station = 9;
        second.registers[0] = 1234;
        second.attach(bench.line);
        FakeModule alone;
        alone.station = 10;
        alone.attach(bench.line);
        bench.client.line().patience.retries = 3;

        SearchPlan plan;
        plan.rates = {9600};
        const auto swept = bench.sweep(plan);
        QVERIFY(swept.ok());
        QCOMPARE(swept->modules, (std::vector<FoundModule>{{9600, 10}}));
        QCOMPARE(swept->collisions, (std::vector<FoundModule>{{9600, 9}}));
        // One brief request from the sweep and then as many as retries allows, three here, so four
        // in all. Station 10 is still found, so a collision does not stop the sweep.
        QCOMPARE(bench.requestsTo(9), 1 + 3);
    }

    // A cancel keeps what was found before it, and the port's rate.
    void cancelEndsTheSweep() {
        Bench bench;
        FakeModule module;
        module.station = 3;
        module.attach(bench.line);
        // One step is reported per station asked, so ten steps mean stations 1 to 10 and ten
        // requests.
        bench.client.setCancel([&] { return bench.progress.size() >= 10; });
        const auto swept = bench.sweep();
        // A cancelled sweep still succeeds, with cancelled set and its finds kept; a cancelled
        // findModule() fails instead.
        QVERIFY(swept.ok());
        QVERIFY(swept->cancelled);
        QCOMPARE(swept->modules, (std::vector<FoundModule>{{9600, 3}}));
        QCOMPARE(int(bench.line.written.size()), 10);
        QCOMPARE(bench.line.settings(), std::string("9600,N,8,1"));
    }

    void portLostEndsTheSweep() {
        Bench bench;
        bench.line.loseDeviceAt(bench.line.nowUs() + 1'000'000);
        const auto swept = bench.sweep();
        QVERIFY(!swept.ok());
        QVERIFY2(QString::fromStdString(inEnglish(swept.failure())).contains("the port is closed"),
                 inEnglish(swept.failure()).c_str());
        // The loss ends the whole sweep. Going on through the stations and rates would have meant
        // 988 requests.
        QVERIFY(bench.line.written.size() < 30);
    }

    void cancelEndsTheSearch() {
        Bench bench;
        bench.client.setCancel([&] { return bench.progress.size() >= 5; });
        const auto found = bench.search();
        // Cancelling fails the search, so it cannot be mistaken for an empty line. The five
        // requests are the first round at four rates and one of the second.
        QVERIFY(!found.ok());
        QCOMPARE(QString::fromStdString(inEnglish(found.failure())), QString("cancelled"));
        QCOMPARE(int(bench.line.written.size()), 5);
        QCOMPARE(bench.line.settings(), std::string("9600,N,8,1"));
    }
};

// As the class is defined in this .cpp and has Q_OBJECT, its .moc has to be included after it.
QTEST_GUILESS_MAIN(ModuleSearchTest)
#include "module_search_test.moc"
