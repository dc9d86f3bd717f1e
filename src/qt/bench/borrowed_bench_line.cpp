/*
 * Polls modules on a borrowed port in rounds that a single-shot timer chains together. start()
 * takes the loan, sets the rate and arms the timer; round() reads the stations, emits one read()
 * per reading and arms it again. A stop() that arrives while a round is waiting in its event loop
 * only sets stopAsked_, and round() then gives the port back itself.
 */
#include "qt/bench/borrowed_bench_line.h"

#include <algorithm>

#include "qt/tools/failure_text.h"
#include "qt/tools/utf8_text.h"

BorrowedBenchLine::BorrowedBenchLine(QtMainWindow& main, LendablePort& port, LineRecord& record,
                                     QWidget& borrower, int baud,
                                     std::vector<std::uint8_t> stations,
                                     std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent),
      main_(main),
      port_(port),
      record_(record),
      borrower_(borrower),
      baud_(baud),
      stations_(std::move(stations)),
      interval_(interval) {
    next_.setSingleShot(true);
    connect(&next_, &QTimer::timeout, this, &BorrowedBenchLine::round);
}

BorrowedBenchLine::~BorrowedBenchLine() {
    giveBack();
}

void BorrowedBenchLine::start() {
    loan_.emplace(main_, port_, record_, clock_, QStringLiteral("正在轮询主窗口串口上的模块…"),
                  &borrower_, LoanHands::Borrower);
    if (const Result<void> rate = loan_->client().line().setRate(baud_); !rate) {
        giveBack();
        emit failed(chineseText(rate.failure()));
        emit stopped();
        return;
    }
    poller_.emplace(loan_->client(), clock_, stations_);
    next_.start(0);
}

void BorrowedBenchLine::stop() {
    stopAsked_ = true;
    next_.stop();
    // The round under way still uses poller_ and loan_ further up the stack, so they cannot be
    // dropped here.
    if (!inRound_ && loan_) {
        giveBack();
        emit stopped();
    }
}

void BorrowedBenchLine::round() {
    const std::int64_t startedUs = clock_.nowUs();
    inRound_ = true;
    const std::vector<RoundReading> readings = poller_->round();
    inRound_ = false;
    for (const RoundReading& reading : readings) {
        emit read(reading.module, reading, poller_->counts(reading.module));
    }
    if (stopAsked_) {
        giveBack();
        emit stopped();
        return;
    }
    // The time taken comes off the wait, so rounds start an interval apart: with 1000 ms, a round
    // of 300 ms leaves 700.
    const std::int64_t tookMs = (clock_.nowUs() - startedUs) / 1000;
    // Events in between even when the round took longer than the interval.
    next_.start(std::chrono::milliseconds(std::max<std::int64_t>(0, interval_.count() - tookMs)));
}

void BorrowedBenchLine::giveBack() {
    // Built on the loan's client, so it must go before the loan.
    poller_.reset();
    loan_.reset();
}
