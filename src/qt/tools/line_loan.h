#pragma once

#include <QProgressDialog>
#include <QString>
#include <cstdint>
#include <optional>

#include "client/line_clock.h"
#include "client/module_client.h"
#include "record/line_record.h"
#include "serial/lendable_port.h"

class QtMainWindow;

// What keeps the user's hands off the main window while the line is lent.
enum class LoanHands : std::uint8_t {
    ProgressDialog,  // an application-modal progress dialog with 取消
    // The borrowing window, made the only window taking input for the loan,
    // with a 取消 of its own; no progress dialog shows.
    Borrower,
};

// The main window's line, lent to the module client for one operation, for
// as long as this object lives. Polling is stopped as the user stops it (a
// click on "停止"), the port's events go to the client, and an
// application-modal progress dialog with 取消 keeps the user's hands off the
// main window meanwhile; 取消 asks the client to stop at its next request.
// The record is told of every attempt the client makes. At the end the
// window has its own event handler and receive threshold back; polling stays
// stopped until the user starts it again.
class LineLoan {
public:
    LineLoan(QtMainWindow& main, LendablePort& port, LineRecord& record, LineClock& clock,
             const QString& doing, QWidget* dialogParent,
             LoanHands hands = LoanHands::ProgressDialog);
    ~LineLoan();
    LineLoan(const LineLoan&) = delete;
    LineLoan& operator=(const LineLoan&) = delete;

    ModuleClient& client() { return *client_; }
    // With LoanHands::ProgressDialog only.
    QProgressDialog& progress() { return *progress_; }

private:
    LendablePort& port_;
    LineRecord& record_;
    // Not made for a borrowing window: a progress dialog shows itself a few
    // seconds after it is made, shown or not.
    std::optional<QProgressDialog> progress_;
    std::optional<ModuleClient> client_;
};
