#include <QtTest>

#include <array>

#include "bench/line_poller.h"
#include "fake_line.h"
#include "fake_module.h"

// The modules of one line read in turn over the fake line: one read each a
// round, a silent module costing one timeout until it is left out for a few
// rounds, then tried again.

namespace {

struct Line {
    FakeLine line;
    std::array<FakeModule, 3> modules;
    ModuleClient client{line, line};

    Line() {
        for (std::size_t i = 0; i < modules.size(); ++i) {
            modules[i].station = std::uint8_t(11 + i);
            modules[i].answersStation250 = false;
            modules[i].attach(line);
        }
    }
};

QList<int> stationsOf(const std::vector<RoundReading>& readings) {
    QList<int> stations;
    for (const RoundReading& r : readings) {
        stations << r.station;
    }
    return stations;
}

}  // namespace

class LinePollerTest : public QObject {
    Q_OBJECT
private slots:
    void everyModuleOnceARoundInOrder() {
        Line l;
        LinePoller poller(l.client, l.line, {11, 12, 13});
        for (int round = 0; round < 3; ++round) {
            const std::vector<RoundReading> readings = poller.round();
            QCOMPARE(stationsOf(readings), (QList<int>{11, 12, 13}));
            for (const RoundReading& r : readings) {
                QVERIFY(r.reading);
                QCOMPARE(r.outcome, Outcome::Answered);
                QCOMPARE(int(r.reading->station), int(r.station));
            }
        }
        for (std::size_t m = 0; m < poller.size(); ++m) {
            QCOMPARE(poller.counts(m).sent, 3);
            QCOMPARE(poller.counts(m).answered, 3);
        }
        // One request a read: nothing asked twice.
        QCOMPARE(l.line.written.size(), std::size_t{9});
    }

    // A silent module costs one attempt a round, then sits rounds out; the
    // others are read every round all along, and it is found again once it
    // answers.
    void aSilentModuleIsLeftOutForAWhile() {
        Line l;
        l.modules[1].silent = true;
        LinePoller poller(l.client, l.line, {11, 12, 13});
        QList<QList<int>> rounds;
        for (int round = 0; round < LinePoller::kMissesBeforeRest + LinePoller::kRestRounds;
             ++round) {
            const std::vector<RoundReading> readings = poller.round();
            rounds << stationsOf(readings);
            for (const RoundReading& r : readings) {
                QCOMPARE(bool(r.reading), r.station != 12);
                if (r.station == 12) {
                    QCOMPARE(r.outcome, Outcome::NoReply);
                }
            }
        }
        for (int round = 0; round < rounds.size(); ++round) {
            const bool tried = round < LinePoller::kMissesBeforeRest;
            const QList<int> read = tried ? QList<int>{11, 12, 13} : QList<int>{11, 13};
            QCOMPARE(rounds[round], read);
        }
        QCOMPARE(poller.counts(1).sent, LinePoller::kMissesBeforeRest);
        QCOMPARE(poller.counts(1).failed, LinePoller::kMissesBeforeRest);
        QCOMPARE(poller.counts(0).answered, int(rounds.size()));

        l.modules[1].silent = false;
        const std::vector<RoundReading> back = poller.round();
        QCOMPARE(stationsOf(back), (QList<int>{11, 12, 13}));
        QVERIFY(back[1].reading);
    }

    // A module that refuses the read has answered: it stays in the rounds.
    void aRefusingModuleStaysIn() {
        Line l;
        l.modules[0].refusesReads = true;
        LinePoller poller(l.client, l.line, {11, 12, 13});
        for (int round = 0; round < LinePoller::kMissesBeforeRest + 1; ++round) {
            const std::vector<RoundReading> readings = poller.round();
            QCOMPARE(stationsOf(readings), (QList<int>{11, 12, 13}));
            QCOMPARE(readings[0].outcome, Outcome::Exception);
        }
        QCOMPARE(poller.counts(0).refused, LinePoller::kMissesBeforeRest + 1);
    }

    // The client's patience is its own again once the poller is gone.
    void theClientIsGivenBack() {
        Line l;
        l.client.line().patience.retries = 2;
        {
            LinePoller poller(l.client, l.line, {11});
            QCOMPARE(l.client.line().patience.retries, 0);
        }
        QCOMPARE(l.client.line().patience.retries, 2);
        QVERIFY(!l.client.line().onAttempt);
    }
};

QTEST_GUILESS_MAIN(LinePollerTest)
#include "line_poller_test.moc"
