#pragma once

#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_file.h"
#include "procedures/procedure_event.h"
#include "session/batch_run.h"

class BenchBatch;
class BenchHistory;
class BenchTableModel;
class LendablePort;
class LineRecord;
class PlanForm;
class QLabel;
class QPushButton;
class QtMainWindow;
class ToolDialogs;

// 多模块's calibration of the whole bench: the plan entered as 标定与测试
// enters it (its PlanForm, refused in its words before anything is sent),
// one 开始 and one 取消 for every module, the gas asked once a shared step
// (or, on a bench with valves, switched by the bench, each switch shown),
// each module's run in the bench's table, and at the end the summary in the
// window's status and 保存报告… for every module's report. While it runs the
// window's own polling waits, and the main window's line, when it is one of
// the bench's, is borrowed with the window the only one taking input.
class BenchCalibration : public QWidget {
    Q_OBJECT
public:
    // The bench is the window's, read at 开始; `mainLine` says which of its
    // lines is the main window's open port; `say` puts a text in the
    // window's status.
    BenchCalibration(QtMainWindow& main, LendablePort& port, LineRecord& record,
                     ToolDialogs& dialogs, BenchHistory& history, BenchTableModel& model,
                     QWidget& window, const Bench& bench,
                     std::function<std::optional<std::size_t>()> mainLine,
                     std::function<void(const QString&)> say, QWidget* parent = nullptr);
    ~BenchCalibration() override;

    // The plan's inputs, for the window to place.
    PlanForm* plan() const { return plan_; }
    bool running() const;
    // The last batch's runs, in the bench's modules' order.
    const std::vector<BatchModuleResult>& results() const { return results_; }
    // The last batch's id in the history.
    const std::string& batch() const { return lastBatch_; }
    // 开始 waits while the window polls or assigns.
    void setIdle(bool idle);
    void cancel();

signals:
    void runningChanged(bool running);
    // A reading of the module's run, in the unit shown.
    void read(std::size_t module, double concentration);

private:
    void start();
    void show(std::size_t module, const ProcedureEvent& event);
    void ended(const std::vector<BatchModuleResult>& results);
    bool askGas(const Instruction& instruction);
    void saveReports();
    void showRunning(bool running);

    QtMainWindow& main_;
    LendablePort& port_;
    LineRecord& record_;
    ToolDialogs& dialogs_;
    BenchHistory& history_;
    BenchTableModel& model_;
    QWidget& window_;
    const Bench& bench_;
    std::function<std::optional<std::size_t>()> mainLine_;
    std::function<void(const QString&)> say_;
    Bench running_;  // the bench of the batch under way, as it was at 开始
    std::unique_ptr<BenchBatch> batch_;
    std::vector<BatchModuleResult> results_;
    std::string lastBatch_;
    bool idle_ = true;
    bool borrowing_ = false;  // the batch under way has the main window's line

    PlanForm* plan_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* saveReports_ = nullptr;
};
