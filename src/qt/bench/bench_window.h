#pragma once

#include <QWidget>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "bench/bench_file.h"
#include "bench/line_poller.h"
#include "bench/module_assignment.h"
#include "measure/recent_trace.h"
#include "record/line_record.h"
#include "serial/lendable_port.h"

class BenchAssignment;
class BenchCalibration;
class BenchHistory;
class BenchPolling;
class BenchTableModel;
class BorrowedBenchLine;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;
class QVBoxLayout;
class QtBenchChart;
class QtMainWindow;
class ToolDialogs;

// 多模块: the modules of a bench (several lines, several stations on each)
// in a table and a chart, polled together. The bench comes from its file
// (打开) or from a sweep of its lines (查找全部), and is written back to a
// file (保存). The main window's port, when it is one of the bench's lines,
// is borrowed as the other tool windows borrow it; the window acts on the
// main window only as a user could. 开始标定 calibrates every module of the
// bench at once (BenchCalibration), each module's run in the table.
class QtBenchWindow : public QWidget {
    Q_OBJECT
public:
    QtBenchWindow(QtMainWindow& main, LendablePort& port, LineRecord& record, ToolDialogs& dialogs,
                  BenchHistory& history, QWidget* parent = nullptr);
    ~QtBenchWindow() override;

    // Opens a bench file as 打开 does; a file refused is said in a message
    // and the bench shown stays.
    bool openBench(const QString& path);
    // Offers the bench's modules whose runs a program left interrupted for
    // restore (bench_restore.h).
    void offerRestore();

    const Bench& bench() const { return bench_; }
    const BenchTableModel& table() const { return *model_; }
    // The module's trace, as the chart draws it.
    const RecentTrace& trace(std::size_t module) const { return traces_[module]; }
    // The chart; only once the window has been shown.
    const QtBenchChart* chart() const { return chart_; }
    bool polling() const;
    bool assigning() const { return assignment_ != nullptr; }
    const BenchCalibration& calibration() const { return *calibration_; }
    bool calibrating() const;
    // The bench has changed since it was opened or saved.
    bool unsaved() const { return unsaved_; }

    // Builds the chart the first time the window is shown: it costs memory
    // a run that never opens the window need not keep. Each time, the plan's
    // gas is in the unit the main window shows.
    void setVisible(bool visible) override;

protected:
    // Closed while polling or assigning, that stops, and a calibration is
    // cancelled; with the main window's line borrowed, or modules still
    // getting their values found back, the window stays until that is done.
    void closeEvent(QCloseEvent* event) override;

private:
    void open();
    void save();
    void findAll();
    void assign();
    void startAssignment(std::size_t line, AssignmentPlan plan);
    void keepAssigned(const AssignedModule& module);
    void assignmentEnded(const AssignmentRun& run);
    void start();
    void stop();
    void borrowedStopped();
    void pollingEnded();
    void calibrationRunning(bool running);

    void setBench(Bench bench);
    void fitColumns();
    // The bench's line on the main window's port, while that port is open.
    std::optional<std::size_t> mainWindowsLine() const;
    void startBorrowed(const BenchLine& line, std::chrono::milliseconds interval);
    void startThreads(std::optional<std::size_t> mainLine, std::chrono::milliseconds interval);
    void showRead(std::size_t module, const RoundReading& reading, const ModuleCounts& counts);
    // A point of the module's trace, now.
    void appendTrace(std::size_t module, double concentration);
    // `caption` in the window's words, `reason` the port's.
    void showLineFailed(const std::string& port, const QString& caption, const QString& reason);
    // Polling or assigning: the other buttons wait, 停止 ends it.
    void showBusy(bool busy);
    void setUnsaved(bool unsaved);
    void say(const QString& text);

    QtMainWindow& main_;
    LendablePort& port_;
    LineRecord& record_;
    ToolDialogs& dialogs_;
    BenchHistory& history_;
    Bench bench_;
    std::vector<RecentTrace> traces_;  // one for each module of the bench
    QString unit_;                     // of the last reading

    // The bench's other lines, each polled on a thread of its own: the bench
    // without the main window's line, its modules' places kept.
    Bench threaded_;
    std::unique_ptr<BenchPolling> threads_;
    BorrowedBenchLine* borrowed_ = nullptr;     // while the main window's line is polled
    std::vector<std::size_t> borrowedModules_;  // the bench's modules on it, in its order
    bool closeWhenStopped_ = false;
    BenchAssignment* assignment_ = nullptr;  // while 编址… runs
    BenchCalibration* calibration_ = nullptr;
    bool unsaved_ = false;

    QVBoxLayout* layout_ = nullptr;
    BenchTableModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QtBenchChart* chart_ = nullptr;
    QSpinBox* interval_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* findAll_ = nullptr;
    QPushButton* assign_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QLabel* status_ = nullptr;
};
