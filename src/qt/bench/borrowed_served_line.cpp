/*
 * Lets other threads' requests be served on the thread the borrowed port lives on, through calls
 * posted to this object's event loop.
 */
#include "qt/bench/borrowed_served_line.h"

#include <QMetaObject>

BorrowedServedLine::BorrowedServedLine(QtMainWindow& main, LendablePort& port, LineRecord& record,
                                       QWidget& borrower, QObject* parent)
    : QObject(parent),
      main_(main),
      port_(port),
      record_(record),
      borrower_(borrower),
      // Called on a module's thread: the serving is posted to this one,
      // where the port lives.
      scheduler_([this] {
          QMetaObject::invokeMethod(
              this,
              [this] {
                  // A posted call runs later, and may find no loan when start() has had its rate
                  // refused.
                  if (loan_) {
                      scheduler_.serve(loan_->client().line());
                  }
              },
              Qt::QueuedConnection);
      }) {}

// loan_ is declared last and so destroyed first, while the clock it was given still exists.
BorrowedServedLine::~BorrowedServedLine() = default;

Result<void> BorrowedServedLine::start(int baud) {
    loan_.emplace(main_, port_, record_, clock_, QStringLiteral("正在标定主窗口串口上的模块…"),
                  &borrower_, LoanHands::Borrower);
    if (const Result<void> rate = loan_->client().line().setRate(baud); !rate) {
        loan_.reset();
        return rate.failure();
    }
    return {};
}
