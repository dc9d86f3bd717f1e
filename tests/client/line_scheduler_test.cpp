#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "client/line_scheduler.h"
#include "client/thread_clock.h"
#include "serving_thread.h"

namespace {

// The line on the owner's side: each request is answered by its own bytes,
// and the test sees the order they came in and whether two were ever on the
// line at once.
class EchoLine : public LineAccess {
public:
    Exchange transact(const Frame& request, const Patience& with) override {
        if (onLine_.fetch_add(1) != 0) {
            overlapped = true;
        }
        {
            const std::lock_guard held(lock_);
            seen_.push_back(request);
            patiences_.push_back(with.turnaroundUs);
        }
        if (during) {
            during();
        }
        onLine_.fetch_sub(1);
        Exchange exchange;
        exchange.outcome = Outcome::Answered;
        exchange.reply.assign(request.begin(), request.end());
        exchange.attempts = 1;
        return exchange;
    }

    std::vector<Frame> seen() {
        const std::lock_guard held(lock_);
        return seen_;
    }
    std::vector<std::int64_t> patiences() {
        const std::lock_guard held(lock_);
        return patiences_;
    }

    std::function<void()> during;  // inside the transaction, on the owner's thread
    std::atomic<bool> overlapped = false;

private:
    std::atomic<int> onLine_ = 0;
    std::mutex lock_;
    std::vector<Frame> seen_;
    std::vector<std::int64_t> patiences_;
};

}  // namespace

class LineSchedulerTest : public QObject {
    Q_OBJECT

private slots:
    // Several modules' threads ask at once: every request goes out alone on
    // the line and each caller gets the answer to its own.
    void callersOnThreadsEachGetTheirOwnAnswer() {
        EchoLine line;
        ServingThread owner(line);
        constexpr int kCallers = 4;
        constexpr int kRequests = 50;
        std::atomic<int> wrong = 0;
        std::vector<std::thread> callers;
        for (int caller = 0; caller < kCallers; ++caller) {
            callers.emplace_back([&, caller] {
                ThreadClock clock;
                QueuedLine queued(owner.scheduler(), clock);
                for (int k = 0; k < kRequests; ++k) {
                    const Frame request{std::uint8_t(caller), std::uint8_t(k)};
                    const Exchange exchange = queued.transact(request);
                    if (!exchange.answered() ||
                        exchange.reply !=
                            std::vector<std::uint8_t>(request.begin(), request.end())) {
                        ++wrong;
                    }
                }
            });
        }
        for (std::thread& caller : callers) {
            caller.join();
        }
        QCOMPARE(wrong.load(), 0);
        QCOMPARE(line.seen().size(), std::size_t(kCallers * kRequests));
        QVERIFY(!line.overlapped);
    }

    // Requests go out in the order they were queued, each with its caller's
    // patience; the requests queued while one is on the line are taken by the
    // serve() under way, not by a second one started inside its wait.
    void servedInOrderAndNeverFromInsideAWait() {
        EchoLine line;
        std::atomic<int> wakes = 0;
        LineScheduler scheduler([&wakes] { ++wakes; });
        int nested = 0;
        line.during = [&] {
            ++nested;
            scheduler.serve(line);  // as the line's own wait would let a wake in
        };
        std::vector<std::thread> callers;
        std::vector<Exchange> answers(3);
        for (int caller = 0; caller < 3; ++caller) {
            callers.emplace_back([&, caller] {
                ThreadClock clock;
                QueuedLine queued(scheduler, clock);
                queued.patience.turnaroundUs = 1000 * (caller + 1);
                answers[std::size_t(caller)] = queued.transact(Frame{std::uint8_t(caller)});
            });
            // The next caller starts once this one's request is queued.
            QTRY_COMPARE_WITH_TIMEOUT(wakes.load(), caller + 1, 60'000);
        }
        scheduler.serve(line);
        for (std::thread& caller : callers) {
            caller.join();
        }
        QCOMPARE(line.seen(), (std::vector<Frame>{{0}, {1}, {2}}));
        QCOMPARE(line.patiences(), (std::vector<std::int64_t>{1000, 2000, 3000}));
        QCOMPARE(nested, 3);
        QVERIFY(!line.overlapped);
        for (std::size_t caller = 0; caller < 3; ++caller) {
            const Frame asked{std::uint8_t(caller)};
            QCOMPARE(answers[caller].reply, std::vector<std::uint8_t>(asked.begin(), asked.end()));
        }
    }

    // A wake told before the wait begins ends that wait at once, so a caller
    // that looks, finds nothing, and then waits cannot miss its answer.
    void threadClockKeepsAWakeToldBeforeTheWait() {
        ThreadClock clock;
        clock.wake();
        clock.waitUntil(clock.nowUs() + 3'600'000'000);  // an hour: only the wake ends it
        std::thread waker([&clock] { clock.wake(); });
        clock.waitUntil(clock.nowUs() + 3'600'000'000);
        waker.join();
        const std::int64_t before = clock.nowUs();
        clock.waitUntil(before + 2000);
        QVERIFY(clock.nowUs() >= before + 2000);
    }
};

QTEST_GUILESS_MAIN(LineSchedulerTest)
#include "line_scheduler_test.moc"
