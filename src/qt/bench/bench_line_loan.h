#pragma once

#include <QString>
#include <optional>

#include "qt/tools/line_loan.h"

// The main window's line lent for a bench's line, which may run at another
// rate than the window's: the rate the port had is set again when the loan
// ends, so the window's settings text stays as it was.
class BenchLineLoan {
public:
    BenchLineLoan(QtMainWindow& main, LendablePort& port, LineRecord& record, LineClock& clock,
                  const QString& doing, QWidget* dialogParent,
                  LoanHands hands = LoanHands::ProgressDialog);
    ~BenchLineLoan();
    BenchLineLoan(const BenchLineLoan&) = delete;
    BenchLineLoan& operator=(const BenchLineLoan&) = delete;

    ModuleClient& client() { return loan_.client(); }

private:
    LineLoan loan_;
    std::optional<int> windowsRate_;  // the port's rate before the loan
};
