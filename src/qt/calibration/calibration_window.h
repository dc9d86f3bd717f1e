#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "history/run.h"
#include "procedures/procedure_event.h"
#include "procedures/run_result.h"
#include "qt/calibration/button_operator.h"
#include "qt/calibration/calibration_event_file.h"
#include "qt/calibration/calibration_memory.h"
#include "qt/calibration/calibration_run_view.h"
#include "qthistory/bench_history.h"
#include "qtserial/qt_line_clock.h"
#include "record/line_record.h"
#include "serial/lendable_port.h"
#include "session/plan_inputs.h"

namespace Ui {
class CalibrationWindow;
}
class CalibrationSession;
class QtMainWindow;
class ToolDialogs;

// 标定与测试: a calibration of the module (zero, span, both, or the check
// alone) with its check and response times, and when switched on the
// indication error at test points, repeatability and zero drift, the
// operator answering through this window's buttons. While the line record is
// recording, the run's events go to a CSV file of their own beside it. For
// the run it borrows the main window's line (LineLoan, polling stopped) and
// becomes the only window taking input, with its own 取消; the main window's
// controls do what they always did before and after.
//
// Each run is kept in the bench's history step by step, under the operator
// and the module's serial number asked for at 开始; a history that cannot
// take it is said in the summary, and the run goes on in memory. Once it has
// ended its report can be saved ("保存报告…"), and goes by itself to the
// report folder when one is set.
class QtCalibrationWindow : public QWidget {
    Q_OBJECT
public:
    QtCalibrationWindow(QtMainWindow& main, LendablePort& port, LineRecord& record,
                        ToolDialogs& dialogs, BenchHistory& history, QWidget* parent = nullptr);
    ~QtCalibrationWindow() override;

    bool running() const { return session_ != nullptr; }
    // The run's result once one has ended.
    const std::optional<RunResult>& lastResult() const { return result_; }
    // The last run as the history keeps it, held whole here for its report.
    const std::optional<Run>& lastRun() const { return run_; }
    // The questions the run asks; 确认 and 取消 answer them.
    ButtonOperator& questions() { return operator_; }

    // How the last push to the shared history went.
    void showSharing(int runs, const QString& failure);

signals:
    // A run has ended and is in the bench's history.
    void runKept();
    // A run has ended, whatever its verdict, and the window takes input again.
    void runEnded();

protected:
    // Each time it opens, the span gas is asked in the unit the main window shows.
    void showEvent(QShowEvent* event) override;
    // Closed mid-run (by the user, or by the program ending), the run is
    // cancelled and the window stays until the values found are back on the
    // module, then closes. A quit of the application meanwhile (the session
    // ending) stops at this window, as Qt's quit stops at any window that
    // stays open: quit, the application would end every event loop, and
    // the writes that put the values back wait in one.
    void closeEvent(QCloseEvent* event) override;

private:
    void start();
    void cancel();
    void runAlone(bool alone);
    void keepRun(const Run& run, const std::optional<Failure>& storeFailure);
    Run reportRun();
    void chooseReportFolder();
    void rememberReportFolder();

    void showResult(const RunResult& result);

    std::unique_ptr<Ui::CalibrationWindow> ui_;
    CalibrationRunView view_;
    QtMainWindow& main_;
    LendablePort& port_;
    LineRecord& record_;
    ToolDialogs& dialogs_;
    BenchHistory& history_;
    CalibrationMemory memory_;
    QtLineClock clock_;
    ButtonOperator operator_;
    CalibrationSession* session_ = nullptr;  // while a run goes on
    bool closeAfterRun_ = false;             // closed while the run went on
    std::optional<RunResult> result_;
    std::optional<Run> run_;
    bool runStored_ = false;  // the history holds all of run_
    QString historyNote_;     // what became of the run and its report, for the summary
    CalibrationEventFile events_;
};
