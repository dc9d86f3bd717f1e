#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "bench/line_poller.h"
#include "qt/bench/bench_line_loan.h"
#include "qtserial/qt_line_clock.h"

class QtMainWindow;
class QWidget;

// The bench's line on the main window's own port. That port belongs to the
// main window's thread and handlers, so it is not given to a thread of its
// own: it is borrowed as the other tool windows borrow it (a LineLoan, with
// the borrowing window the only one taking input meanwhile), and its
// modules are read here on the window's thread, round after round, by a
// LinePoller. Each read waits in a local event loop, in which the other
// lines' samples keep arriving and being shown. The main window's port
// keeps the rate it had; the line's is set for the loan only.
class BorrowedBenchLine : public QObject {
    Q_OBJECT
public:
    BorrowedBenchLine(QtMainWindow& main, LendablePort& port, LineRecord& record, QWidget& borrower,
                      int baud, std::vector<std::uint8_t> stations,
                      std::chrono::milliseconds interval, QObject* parent = nullptr);
    ~BorrowedBenchLine() override;

    // Borrows the line and starts the rounds; failed() and stopped() when
    // the port will not take the line's rate.
    void start();
    // Ends after the round under way, gives the port back, then stopped().
    void stop();

signals:
    // The read of the module at `module` of the stations given.
    void read(std::size_t module, const RoundReading& reading, const ModuleCounts& counts);
    void failed(const QString& reason);
    void stopped();

private:
    void round();
    void giveBack();

    QtMainWindow& main_;
    LendablePort& port_;
    LineRecord& record_;
    QWidget& borrower_;
    int baud_;
    std::vector<std::uint8_t> stations_;
    std::chrono::milliseconds interval_;
    QtLineClock clock_;
    QTimer next_;
    std::optional<BenchLineLoan> loan_;
    std::optional<LinePoller> poller_;
    bool inRound_ = false;
    bool stopAsked_ = false;
};
