#pragma once

#include <QObject>
#include <optional>

#include "base/result.h"
#include "client/line_scheduler.h"
#include "qt/bench/bench_line_loan.h"
#include "qtserial/qt_line_clock.h"

class QtMainWindow;
class QWidget;

// The bench's line on the main window's own port, lent to the modules'
// threads of a batch: the port stays with the main window's thread, so it
// is borrowed there as the tool windows borrow it (a LineLoan, the
// borrowing window the only one taking input meanwhile) and the requests
// the modules queue on its scheduler are taken on this thread, one at a
// time, each wait a local event loop. The main window's port keeps the
// rate it had; the line's is set for the loan only.
class BorrowedServedLine : public QObject {
    Q_OBJECT
public:
    BorrowedServedLine(QtMainWindow& main, LendablePort& port, LineRecord& record,
                       QWidget& borrower, QObject* parent = nullptr);
    // Gives the port back.
    ~BorrowedServedLine() override;

    // Borrows the line at `baud` and serves it: why not, when the port will
    // not take the rate (the line is then given back).
    Result<void> start(int baud);

    LineScheduler& scheduler() { return scheduler_; }

private:
    QtMainWindow& main_;
    LendablePort& port_;
    LineRecord& record_;
    QWidget& borrower_;
    QtLineClock clock_;
    LineScheduler scheduler_;
    std::optional<BenchLineLoan> loan_;
};
