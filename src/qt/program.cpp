/*
 * Builds the chain from the port to the windows and connects what must react when a run ends. The
 * port is wrapped first by recordingPort_, which feeds record_, and then by lendablePort_, on
 * which the main window and the borrowing tool windows work. Quitting takes two steps while a run
 * is going: quit() sets quitAfterRun_ and closes both run windows, and the queued handlers
 * connected in the constructor end the application once neither is running.
 */
#include "qt/program.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <chrono>

#include "qt/bench/bench_calibration.h"
#include "qthistory/history_location.h"

namespace {

// The path is captured by value, so the opener stays usable after the caller's string is gone.
// Each call opens a store of its own and passes a failure on.
QtHistoryWindow::Opener historyAt(const QString& path) {
    return [path]() -> Result<std::unique_ptr<HistoryStore>> {
        auto store = SqlHistoryStore::openSqlite(path);
        if (!store) {
            return store.failure();
        }
        return std::unique_ptr<HistoryStore>(std::move(store.value()));
    };
}

}  // namespace

Program::Program(QtCommPort& port, QtDialogs& dialogs, QtToolDialogs& toolDialogs,
                 const HistoryPlaces& history)
    : Program(
          port, [&port](bool held) { port.setEventsHeld(held); }, dialogs, toolDialogs,
          [] { return std::chrono::system_clock::now(); }, history) {
    // window_ exists only once the delegated constructor has returned, so the dialogs get their
    // host here.
    dialogs.setHost(&window_);
}

// Members are built in the order the class declares them, and each wrapper takes a reference to
// the one before, so that order must stay. Destruction runs backwards: window_ goes first and
// deletes its child windows while the ports, the record and benchHistory_ still exist.
Program::Program(CommPort& port, std::function<void(bool)> holdEvents, Dialogs& dialogs,
                 ToolDialogs& toolDialogs, WallClock clock, const HistoryPlaces& history)
    : benchHistory_(history.local),
      record_(std::move(clock)),
      recordingPort_(port, record_),
      lendablePort_(recordingPort_),
      window_(lendablePort_, dialogs),
      tools_(new ToolWindows(window_)),
      trend_(new QtTrendWindow(record_, &window_)),
      parameters_(new QtParametersWindow(window_, lendablePort_, record_, toolDialogs, &window_)),
      calibration_(new QtCalibrationWindow(window_, lendablePort_, record_, toolDialogs,
                                           benchHistory_, &window_)),
      history_(new QtHistoryWindow(historyAt(history.local), toolDialogs, &window_)),
      bench_(new QtBenchWindow(window_, lendablePort_, record_, toolDialogs, benchHistory_,
                               &window_)) {
    window_.setEventHold(std::move(holdEvents));
    QObject::connect(&window_, &QtMainWindow::handlerEnded, &window_, [this](const Window& w) {
        record_.handlerEnded(w);
        trend_->handlerEnded();
    });
    tools_->add(*trend_, QKeySequence(Qt::CTRL | Qt::Key_T));
    tools_->add(*parameters_, QKeySequence(Qt::CTRL | Qt::Key_P));
    tools_->add(*calibration_, QKeySequence(Qt::CTRL | Qt::Key_K));
    tools_->add(*history_, QKeySequence(Qt::CTRL | Qt::Key_H));
    tools_->add(*bench_, QKeySequence(Qt::CTRL | Qt::Key_M));
    // Queued: the application quits from the event loop that the click on
    // 开始 returns to, not from inside the run.
    QObject::connect(
        calibration_, &QtCalibrationWindow::runEnded, &window_,
        [this] {
            if (quitAfterRun_ && !bench_->calibrating()) {
                QCoreApplication::quit();
            }
        },
        Qt::QueuedConnection);

    QObject::connect(
        &bench_->calibration(), &BenchCalibration::runningChanged, &window_,
        [this](bool running) {
            // With both kinds of run going at quit(), the first to end finds the other still
            // running and does nothing; the second quits.
            if (quitAfterRun_ && !running && !calibration_->running()) {
                QCoreApplication::quit();
            }
        },
        Qt::QueuedConnection);

    // A history that cannot be opened now is said, and tried again, at the
    // next calibration run.
    (void)benchHistory_.open();
    if (!history.shared.isEmpty()) {
        sender_ = new HistorySender(history.local, history.shared, &window_);
        QObject::connect(calibration_, &QtCalibrationWindow::runKept, sender_,
                         &HistorySender::send);
        // Connected before the first send below, so a result of that send is shown too.
        QObject::connect(sender_, &HistorySender::sent, calibration_,
                         &QtCalibrationWindow::showSharing);
        sender_->send();
    }
}

void Program::openBench(const QString& path) {
    openBench();
    // The window is already shown, and stays so if the bench does not open; only the restore offer
    // is skipped.
    if (bench_->openBench(path)) {
        bench_->offerRestore();
    }
}

void Program::quit() {
    if (calibration_->running() || bench_->calibrating()) {
        quitAfterRun_ = true;
        calibration_->close();
        bench_->close();
        return;
    }
    QCoreApplication::quit();
}
