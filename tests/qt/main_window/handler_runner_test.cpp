#include <QtTest>

#include <functional>
#include <string>
#include <vector>

#include "qt/main_window/handler_runner.h"
#include "window_fixture.h"

// One handler at a time, without widgets: the runner over a window on a fake
// port, with the event loop's "later" as a queue the test empties by hand.
class HandlerRunnerTest : public QObject {
    Q_OBJECT

    struct Fixture : WindowFixture {
        std::vector<std::string> log;
        std::vector<std::function<void()>> later;
        std::vector<bool> holds;
        HandlerRunner runner{
            w, [this] { log.push_back("ended"); },
            [this](std::function<void()> job) { later.push_back(std::move(job)); }};

        Fixture() {
            runner.setEventHold([this](bool held) { holds.push_back(held); });
        }

        // Runs what was left for later, as the event loop would.
        void runLater() {
            std::vector<std::function<void()>> jobs;
            jobs.swap(later);
            for (auto& job : jobs) {
                job();
            }
        }
    };

private slots:
    void aHandlerRunsToItsEndBeforeTheWindowIsShown() {
        Fixture f;
        f.runner.run([&f](Window&) {
            QVERIFY(f.runner.busy());
            f.log.push_back("handler");
        });
        QCOMPARE(f.log, (std::vector<std::string>{"handler", "ended"}));
        QVERIFY(!f.runner.busy());
        QVERIFY(f.later.empty());
        QVERIFY(f.holds.empty());
    }

    void aTickRunsOnePollingCycle() {
        Fixture f;
        // A polling cycle puts a data length it cannot read back to 1.
        f.w.form.txtDataLength = "x";
        f.runner.tick();
        QCOMPARE(f.w.form.txtDataLength, std::string("1"));
        QCOMPARE(f.log, std::vector<std::string>{"ended"});
    }

    void aTickWhileAHandlerRunsIsDropped() {
        Fixture f;
        f.w.form.txtDataLength = "x";
        f.runner.run([&f](Window&) { f.runner.tick(); });
        QCOMPARE(f.w.form.txtDataLength, std::string("x"));
        QCOMPARE(f.log, std::vector<std::string>{"ended"});
        QVERIFY(f.later.empty());
    }

    void aSerialEventWhenIdleIsHandledAtOnce() {
        Fixture f;
        const std::int32_t received = f.w.form.RecvCount;
        f.runner.serialEvent();
        QCOMPARE(f.w.form.RecvCount, received + 1);
        QCOMPARE(f.log, std::vector<std::string>{"ended"});
    }

    void serialEventsWhileAHandlerRunsWaitForItsEnd_data() {
        QTest::addColumn<int>("events");
        QTest::newRow("one") << 1;
        QTest::newRow("three") << 3;
    }

    void serialEventsWhileAHandlerRunsWaitForItsEnd() {
        QFETCH(int, events);
        Fixture f;
        const std::int32_t received = f.w.form.RecvCount;
        f.runner.run([&](Window& w) {
            for (int i = 0; i < events; ++i) {
                f.runner.serialEvent();
            }
            QCOMPARE(w.form.RecvCount, received);
        });
        // Not from inside the handler's end: from the event loop, afterwards.
        QCOMPARE(f.w.form.RecvCount, received);
        QCOMPARE(f.later.size(), std::size_t(1));
        f.runLater();
        QCOMPARE(f.w.form.RecvCount, received + events);
        // Each is handled once: what is left for later finds nothing more to do.
        f.runLater();
        QCOMPARE(f.w.form.RecvCount, received + events);
        QCOMPARE(f.log, std::vector<std::string>(std::size_t(events) + 1, "ended"));
    }

    // A box's nested event loop may run the waiting events while a second
    // handler is running: they still wait for that one to end.
    void waitingEventsWaitForAHandlerThatStartedMeanwhile() {
        Fixture f;
        const std::int32_t received = f.w.form.RecvCount;
        f.runner.run([&f](Window&) { f.runner.serialEvent(); });
        f.runner.run([&](Window& w) {
            f.runLater();
            QCOMPARE(w.form.RecvCount, received);
        });
        QCOMPARE(f.w.form.RecvCount, received);
        f.runLater();
        QCOMPARE(f.w.form.RecvCount, received + 1);
        f.runLater();
        QCOMPARE(f.w.form.RecvCount, received + 1);
    }

    void aHandlerWithABoxOpenHoldsThePortsEventsUntilItEnds() {
        Fixture f;
        f.runner.run([&f](Window&) {
            f.runner.holdEvents();
            f.runner.holdEvents();  // a second box of the same handler
            QCOMPARE(f.holds, std::vector<bool>{true});
        });
        QCOMPARE(f.holds, (std::vector<bool>{true, false}));
        // The next handler opens no box: the port is left alone.
        f.runner.run([](Window&) {});
        QCOMPARE(f.holds, (std::vector<bool>{true, false}));
    }

    void theHoldIsLetGoAfterTheWindowIsShown() {
        Fixture f;
        f.runner.setEventHold([&f](bool held) { f.log.push_back(held ? "hold" : "let go"); });
        f.runner.run([&f](Window&) { f.runner.holdEvents(); });
        QCOMPARE(f.log, (std::vector<std::string>{"hold", "ended", "let go"}));
    }
};

QTEST_GUILESS_MAIN(HandlerRunnerTest)
#include "handler_runner_test.moc"
