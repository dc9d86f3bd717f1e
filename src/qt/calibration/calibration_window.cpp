/*
 * Takes a run from the start button to its summary and report. start() turns the form into a plan,
 * asks who calibrates which module, and stays inside the session's run() until the run is over;
 * meanwhile the buttons reach that session through session_ and its questions through operator_.
 * Each event goes first to the event file, then to the view. Afterwards keepRun() notes whether
 * the history took the run, and that decides what later reports are made from. session_ is set
 * only around run(), and closing, cancelling and starting again all depend on it.
 */
#include "qt/calibration/calibration_window.h"

#include <QCloseEvent>
#include <QShowEvent>

#include "qt/calibration/calibration_captions.h"
#include "qt/calibration/calibration_history.h"
#include "qt/calibration/plan_form.h"
#include "qt/history/report_files.h"
#include "qt/main_window/main_window.h"
#include "qt/tools/failure_text.h"
#include "qt/tools/form_values.h"
#include "qt/tools/input_alone.h"
#include "qt/tools/line_loan.h"
#include "qt/tools/tool_dialogs.h"
#include "qt/tools/utf8_text.h"
#include "session/calibration_session.h"
#include "ui_calibration_window.h"

namespace {

const QString kCalibrationTitle = QStringLiteral("标定与测试");

// Called from the initialiser list so that the widgets exist before view_ is given the ui. This
// holds because ui_ is declared ahead of view_ in the class.
Ui::CalibrationWindow& setUp(Ui::CalibrationWindow& ui, QWidget* window) {
    ui.setupUi(window);
    return ui;
}

}  // namespace

QtCalibrationWindow::QtCalibrationWindow(QtMainWindow& main, LendablePort& port, LineRecord& record,
                                         ToolDialogs& dialogs, BenchHistory& history,
                                         QWidget* parent)
    : QWidget(parent, Qt::Window),
      ui_(std::make_unique<Ui::CalibrationWindow>()),
      view_(setUp(*ui_, this)),
      main_(main),
      port_(port),
      record_(record),
      dialogs_(dialogs),
      history_(history),
      memory_(recalledCalibration()) {
    ui_->reportFolder->setText(memory_.reportFolder);
    connect(ui_->reportFolder, &QLineEdit::editingFinished, this,
            &QtCalibrationWindow::rememberReportFolder);
    connect(ui_->chooseReportFolder, &QPushButton::clicked, this,
            &QtCalibrationWindow::chooseReportFolder);
    connect(ui_->start, &QPushButton::clicked, this, &QtCalibrationWindow::start);

    connect(ui_->confirm, &QPushButton::clicked, this, [this] { operator_.answer(true); });
    connect(ui_->cancel, &QPushButton::clicked, this, &QtCalibrationWindow::cancel);
    // The session lives on start()'s stack, so session_ is looked up at each click and is null
    // between runs.
    connect(ui_->markStable, &QPushButton::clicked, this, [this] {
        if (session_) {
            session_->markStable();
        }
    });
    connect(ui_->markGasOn, &QPushButton::clicked, this, [this] {
        if (session_) {
            session_->markGasOn();
        }
    });

    // reportRun() needs a run in run_; runAlone() enables this button only when there is one.
    connect(ui_->saveReport, &QPushButton::clicked, this,
            [this] { saveReportAs(this, dialogs_, kCalibrationTitle, reportRun()); });
    resize(760, 680);

    connect(&operator_, &ButtonOperator::instructed, this,
            [this](const Instruction& instruction) { view_.showInstruction(instruction); });
    connect(&operator_, &ButtonOperator::proposed, this,
            [this](const Proposal& proposal) { view_.showProposal(proposal); });
    connect(&operator_, &ButtonOperator::checkFailed, this,
            [this](const QString& why) { view_.showCheckFailed(why); });
    // A caption set for one question must not stay for the next, and a second click must not count
    // as another answer.
    connect(&operator_, &ButtonOperator::answered, this, [this] {
        ui_->confirm->setEnabled(false);
        ui_->confirm->setText(QStringLiteral("确认"));
    });
}

QtCalibrationWindow::~QtCalibrationWindow() = default;

void QtCalibrationWindow::showEvent(QShowEvent* event) {
    // A spontaneous event comes from the window system, such as restoring a minimised window, and
    // is no new opening. During a run the unit stays as it was.
    if (!event->spontaneous() && !running()) {
        const QString unit = fromUtf8(main_.window().form.lblDanWei0);
        view_.setUnit(unit);
        ui_->plan->showUnit(unit, rangeShown(main_.window().form));
    }
    QWidget::showEvent(event);
}

void QtCalibrationWindow::closeEvent(QCloseEvent* event) {
    if (running()) {
        // start() is still further down the stack, so it reads closeAfterRun_ only after this
        // handler has returned. Its own close() then gets past this branch because session_ is
        // null again.
        cancel();
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void QtCalibrationWindow::runAlone(bool alone) {
    takeInputAlone(*this, alone);
    ui_->inputs->setEnabled(!alone);
    ui_->saveReport->setEnabled(!alone && run_.has_value());
    for (QPushButton* b : {ui_->cancel, ui_->markStable, ui_->markGasOn}) {
        b->setEnabled(alone);
    }
}

void QtCalibrationWindow::start() {
    if (session_) {
        return;
    }
    if (!port_.portOpen()) {
        dialogs_.tell(this, kCalibrationTitle, QStringLiteral("串口没有打开，请先打开串口。"));
        return;
    }
    const auto planned = planFrom(
        ui_->plan->inputs(main_.window().form.txtStationID, rangeShown(main_.window().form)));
    if (const auto* refused = std::get_if<RefusedInput>(&planned)) {
        dialogs_.tell(this, kCalibrationTitle, refusalText(*refused));
        return;
    }
    const CalibrationPlan& plan = std::get<CalibrationPlan>(planned);
    // A history that fails to open does not stop the run: the dialog shows the failure in place of
    // the module's past, and the session is given the same result.
    const Result<HistoryStore*> history = history_.store();
    const std::optional<RunIdentity> identity =
        dialogs_.runIdentity(this, {memory_.operatorName, QString(), memory_.model, memory_.gas},
                             [&history](const QString& serial) {
                                 return history ? pastOfModule(**history, serial)
                                                : QStringLiteral("历史数据库无法使用：%1")
                                                      .arg(chineseText(history.failure()));
                             });
    if (!identity) {
        return;
    }
    // Remembered before the run, so that a cancelled or failed run keeps the names too. The folder
    // is read again because the whole struct is replaced.
    memory_ = {identity->operatorName, identity->model, identity->gas,
               ui_->reportFolder->text().trimmed()};
    rememberCalibration(memory_);

    // Cleared first, so that lastResult() and lastRun() do not give the previous run while this
    // one goes on.
    result_.reset();
    run_.reset();
    view_.clear(plan);
    if (const std::optional<std::string> failed = events_.open(record_)) {
        dialogs_.tell(this, kCalibrationTitle, fromUtf8(*failed));
    }
    if (!history) {
        ui_->summary->setText(
            QStringLiteral("历史数据库无法使用，这次运行只留在内存中，结束后仍可保存报告：%1")
                .arg(chineseText(history.failure())));
    }
    runAlone(true);
    Run run;
    std::optional<Failure> storeFailure;
    {
        // The session works through loan.client(), so the loan is declared first and destroyed
        // last.
        LineLoan loan(main_, port_, record_, clock_,
                      QStringLiteral("正在标定站 %1…").arg(plan.station), this,
                      LoanHands::Borrower);
        CalibrationSession session(loan.client(), clock_, operator_, history,
                                   calibrationRunHeader(port_, *identity));
        session.setOnEvent([this, &session](const ProcedureEvent& event) {
            events_.write(event);
            view_.show(event, session.procedure().slopeLimit());
        });
        session_ = &session;
        result_ = session.run(plan);
        session_ = nullptr;
        run = session.keptRun();
        storeFailure = session.storeFailure();
    }
    events_.close();
    // keepRun() comes first: runAlone() looks at run_ to enable the report button, and
    // showResult() reads the note keepRun() writes.
    keepRun(run, storeFailure);
    runAlone(false);
    showResult(*result_);
    if (closeAfterRun_) {
        // Reset before closing, or the next run of a reopened window would close it too.
        closeAfterRun_ = false;
        close();
    }
    emit runEnded();
}

void QtCalibrationWindow::keepRun(const Run& run, const std::optional<Failure>& storeFailure) {
    // Both are set before writeReport() below, since reportRun() picks its source by them.
    run_ = run;
    runStored_ = !storeFailure;
    historyNote_ = runStored_ ? QStringLiteral("已保存到历史记录（运行 %1）。").arg(run_->number)
                              : QStringLiteral("未能保存到历史记录：%1。报告仍可保存。")
                                    .arg(chineseText(*storeFailure));
    if (!memory_.reportFolder.isEmpty()) {
        const QString path = reportPathIn(memory_.reportFolder, run_->serial, run_->startedUtc);
        const Result<void> saved = writeReport(reportRun(), path);
        historyNote_ +=
            saved ? QStringLiteral("\n报告已保存：%1").arg(path)
                  : QStringLiteral("\n报告未能自动保存：%1").arg(chineseText(saved.failure()));
    }
    if (runStored_) {
        emit runKept();
    }
}

// From the history, as the history window makes it again later; from the
// run held here when the history did not take it all, or cannot be read now:
// the same run, and its report is not to be lost with the history.
Run QtCalibrationWindow::reportRun() {
    // Opening the history and loading the run can each fail, and either failure falls through to
    // run_, which must hold a run.
    if (runStored_) {
        if (const Result<HistoryStore*> history = history_.store(); history) {
            if (Result<Run> stored = (*history)->loadRun(run_->number); stored) {
                return std::move(stored.value());
            }
        }
    }
    return *run_;
}

void QtCalibrationWindow::chooseReportFolder() {
    const QString folder = dialogs_.folderName(this, QStringLiteral("报告文件夹"));
    if (folder.isEmpty()) {
        return;
    }
    ui_->reportFolder->setText(folder);
    // Setting the text by code emits no editingFinished, so the folder is stored by a direct call.
    rememberReportFolder();
}

void QtCalibrationWindow::rememberReportFolder() {
    // An empty folder is kept as such and turns the automatic report in keepRun() off.
    memory_.reportFolder = ui_->reportFolder->text().trimmed();
    rememberCalibration(memory_);
}

void QtCalibrationWindow::showSharing(int runs, const QString& failure) {
    if (!failure.isEmpty()) {
        ui_->sharingStatus->setText(
            QStringLiteral(
                "未能发送到共享历史数据库：%1。运行保存在本机，下次运行结束或程序启动时再发送。")
                .arg(failure));
    } else if (runs > 0) {
        ui_->sharingStatus->setText(
            QStringLiteral("已发送到共享历史数据库：%1 次运行。").arg(runs));
    } else {
        ui_->sharingStatus->clear();
    }
}

// Serves both the cancel button and closeEvent(). session_ is set while a question of the run
// waits too, so the question has to be tested first.
void QtCalibrationWindow::cancel() {
    // A question waiting is answered no, which ends the run its own way (a
    // failed check then puts the values found back rather than cancelling).
    if (operator_.waiting()) {
        operator_.answer(false);
    } else if (session_) {
        session_->cancel();
    }
}

void QtCalibrationWindow::showResult(const RunResult& result) {
    QString notes;
    // Each note starts with a line break of its own, so either can be missing.
    if (!events_.failure().empty()) {
        notes += QStringLiteral("\n标定事件未能全部记录：%1").arg(fromUtf8(events_.failure()));
    }
    if (!historyNote_.isEmpty()) {
        notes += QLatin1Char('\n') + historyNote_;
    }
    view_.showResult(result, notes);
}
