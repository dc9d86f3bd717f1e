#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <chrono>
#include <map>
#include <vector>

#include "qtbench/bench_polling.h"
#include "sim_process.h"

// Every line of a bench polled at once against gasbench-sim: what comes on
// the owner's thread, and how the lines end.

namespace {

using namespace std::chrono_literals;

BenchModule module(const std::string& port, int station) {
    return {port, std::uint8_t(station), "SN-" + std::to_string(station), {}, {}};
}

// What the polling delivered, and on which thread.
struct Delivered {
    std::vector<BenchSample> samples;
    std::map<std::size_t, int> rounds;  // by line
    std::map<std::size_t, QString> failures;
    bool finished = false;
    bool elsewhere = false;  // something came on another thread than the test's

    explicit Delivered(BenchPolling& polling) {
        QObject::connect(&polling, &BenchPolling::sampled, [this](const BenchSample& sample) {
            samples.push_back(sample);
            note();
        });
        QObject::connect(&polling, &BenchPolling::roundDone, [this](std::size_t line) {
            ++rounds[line];
            note();
        });
        QObject::connect(&polling, &BenchPolling::lineFailed,
                         [this](std::size_t line, const QString& reason) {
                             failures[line] = reason;
                             note();
                         });
        QObject::connect(&polling, &BenchPolling::finished, [this] {
            finished = true;
            note();
        });
    }
    void note() { elsewhere = elsewhere || QThread::currentThread() != qApp->thread(); }

    int answered(std::size_t module) const {
        int count = 0;
        for (const BenchSample& sample : samples) {
            count += sample.module == module && sample.reading.reading.ok() ? 1 : 0;
        }
        return count;
    }
};

}  // namespace

class BenchPollingTest : public QObject {
    Q_OBJECT

private slots:
    // Two lines of one simulated bench, two rounds each: every module's reads
    // by its place in the bench, in the order of its line, with its counts.
    void everyModuleOfEveryLineInTurn() {
        SimProcess sim;
        QVERIFY(
            sim.start({"--port", "1", "--address", "1-3", "--port", "2", "--address", "4,5"}, 2));
        qputenv("XDG_CONFIG_HOME", sim.config.path().toUtf8());
        Bench bench;
        bench.lines = {{"COM1", 9600, {}}, {"COM2", 9600, {}}};
        // Not in the order of the lines: the samples name each by its place.
        bench.modules = {module("COM2", 5), module("COM1", 1), module("COM1", 2), module("COM2", 4),
                         module("COM1", 3)};
        BenchPolling polling(bench, 0ms);
        polling.setRounds(2);
        Delivered delivered(polling);
        const auto started = std::chrono::system_clock::now();
        polling.start();
        QTRY_VERIFY_WITH_TIMEOUT(delivered.finished, 30'000);
        const auto ended = std::chrono::system_clock::now();

        QVERIFY(!delivered.elsewhere);
        QVERIFY(delivered.failures.empty());
        QCOMPARE(delivered.rounds, (std::map<std::size_t, int>{{0, 2}, {1, 2}}));
        QCOMPARE(int(delivered.samples.size()), 10);
        std::map<std::size_t, std::vector<int>> orderOfLine;
        std::map<std::size_t, std::chrono::system_clock::time_point> lastAtOfLine;
        for (const BenchSample& sample : delivered.samples) {
            const BenchModule& expected = bench.modules[sample.module];
            // On the wall clock, within the polling and in the order of its line.
            const std::size_t line = expected.port == "COM1" ? 0 : 1;
            QVERIFY(sample.at >= started && sample.at <= ended);
            QVERIFY(!lastAtOfLine.contains(line) || sample.at >= lastAtOfLine[line]);
            lastAtOfLine[line] = sample.at;
            QCOMPARE(sample.reading.outcome, Outcome::Answered);
            QVERIFY(sample.reading.reading.ok());
            QCOMPARE(int(sample.reading.station), int(expected.station));
            QCOMPARE(int(sample.reading.reading->station), int(expected.station));
            QCOMPARE(sample.counts.answered, sample.counts.sent);
            orderOfLine[line].push_back(expected.station);
        }
        QCOMPARE(orderOfLine[0], (std::vector<int>{1, 2, 3, 1, 2, 3}));
        QCOMPARE(orderOfLine[1], (std::vector<int>{5, 4, 5, 4}));
        for (std::size_t m = 0; m < bench.modules.size(); ++m) {
            QCOMPARE(delivered.answered(m), 2);
        }
        QVERIFY(!polling.polling());
    }

    // A line waiting out its interval ends at stop(), and nothing comes
    // after it, though its modules were read.
    void stopEndsTheLinesAndTheirDelivery() {
        SimProcess sim;
        QVERIFY(sim.start({"--port", "1", "--address", "1,2", "--no-reply-from", "2"}));
        qputenv("XDG_CONFIG_HOME", sim.config.path().toUtf8());
        Bench bench;
        bench.lines = {{"COM1", 9600, {}}};
        bench.modules = {module("COM1", 1), module("COM1", 2)};
        BenchPolling polling(bench, 1h);
        Delivered delivered(polling);
        polling.start();
        QTRY_COMPARE_WITH_TIMEOUT(delivered.rounds[0], 1, 30'000);
        polling.stop();
        QVERIFY(!polling.polling());
        const std::size_t samples = delivered.samples.size();
        QCOMPARE(samples, std::size_t{2});
        QVERIFY(delivered.samples[0].reading.reading.ok());
        QCOMPARE(delivered.samples[1].reading.outcome, Outcome::NoReply);
        QTest::qWait(200);  // a quiet window: nothing more may come
        QCOMPARE(delivered.samples.size(), samples);
        QVERIFY(!delivered.finished);
        QVERIFY(delivered.failures.empty());
    }

    // The device of one line goes away while it is polled: that line is
    // told why and ends, the other goes on.
    void aLineThatGoesAwayEndsAlone() {
        SimProcess first;
        QVERIFY(first.start({"--port", "1", "--address", "1"}));
        SimProcess second;
        QVERIFY(second.start({"--port", "1", "--address", "2"}));
        Bench bench;
        bench.lines = {{first.device.toStdString(), 9600, {}},
                       {second.device.toStdString(), 9600, {}}};
        bench.modules = {module(first.device.toStdString(), 1),
                         module(second.device.toStdString(), 2)};
        BenchPolling polling(bench, 0ms);
        Delivered delivered(polling);
        polling.start();
        QTRY_VERIFY_WITH_TIMEOUT(delivered.answered(0) > 0 && delivered.answered(1) > 0, 30'000);
        second.stop();  // its end of the pseudo-terminal closes with it
        QTRY_VERIFY_WITH_TIMEOUT(delivered.failures.count(1) == 1, 30'000);
        QCOMPARE(delivered.failures[1], QString("the port closed: the device failed or went away"));
        const int before = delivered.answered(0);
        QTRY_VERIFY_WITH_TIMEOUT(delivered.answered(0) >= before + 3, 30'000);
        QCOMPARE(delivered.failures.count(0), std::size_t{0});
        QVERIFY(polling.polling());
        QVERIFY(!delivered.finished);
    }
};

QTEST_GUILESS_MAIN(BenchPollingTest)
#include "bench_polling_test.moc"
