/*
 * Notes the port's rate once loan_ is taken and sets it again in the destructor's body, which runs
 * before loan_ is destroyed, while the line is still lent.
 */
#include "qt/bench/bench_line_loan.h"

BenchLineLoan::BenchLineLoan(QtMainWindow& main, LendablePort& port, LineRecord& record,
                             LineClock& clock, const QString& doing, QWidget* dialogParent,
                             LoanHands hands)
    : loan_(main, port, record, clock, doing, dialogParent, hands),
      windowsRate_(loan_.client().line().rate()) {}

BenchLineLoan::~BenchLineLoan() {
    if (windowsRate_) {
        // The port took it before: it takes it again.
        (void)loan_.client().line().setRate(*windowsRate_);
    }
}
