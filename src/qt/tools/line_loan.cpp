/*
 * Holds the line for the lifetime of one object: the constructor stops polling and lends the port
 * to a ModuleClient, and the destructor undoes the loan in reverse.
 */
#include "qt/tools/line_loan.h"

#include <QPushButton>

#include "client/answer_check.h"
#include "qt/main_window/main_window.h"

LineLoan::LineLoan(QtMainWindow& main, LendablePort& port, LineRecord& record, LineClock& clock,
                   const QString& doing, QWidget* dialogParent, LoanHands hands)
    : port_(port), record_(record) {
    if (auto* stop = main.findChild<QPushButton*>(QStringLiteral("cmdStopOnce"))) {
        stop->click();
    }
    // Lent only after the stop click, which the main window handles while the line is still its
    // own.
    client_.emplace(port_.lend(), clock);
    // For LoanHands::Borrower progress_ stays empty and no cancel check is set here, so progress()
    // must not be called.
    if (hands == LoanHands::ProgressDialog) {
        progress_.emplace(dialogParent);
        progress_->setObjectName(QStringLiteral("lineLoanProgress"));
        progress_->setWindowTitle(QStringLiteral("模块参数"));
        progress_->setLabelText(doing);
        progress_->setCancelButtonText(QStringLiteral("取消"));
        progress_->setWindowModality(Qt::ApplicationModal);
        progress_->setAutoClose(false);
        progress_->setAutoReset(false);
        progress_->setMinimumDuration(0);
        progress_->setRange(0, 0);  // busy until the operation names its steps
        progress_->show();
        // The captured pointer stays valid because a loan cannot be copied, and progress_ outlives
        // client_.
        client_->setCancel([this] { return progress_->wasCanceled(); });
    }
    client_->line().onAttempt = [this](const Exchange& attempt) {
        record_.clientAttemptEnded(replyCheckOf(attempt.outcome, attempt.exceptionCode));
    };
}

LineLoan::~LineLoan() {
    record_.clientDone();
    // The client takes its handler off the lent port before the window's
    // goes back on.
    client_.reset();
    port_.giveBack();
    if (progress_) {
        progress_->close();
    }
}
