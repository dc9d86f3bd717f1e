/*
 * Drives the calibration of a whole bench from a row of three buttons: checks the plan form,
 * starts a BenchBatch, passes its events to the table model and, once it has ended, writes the
 * reports. batch_ is the running state itself, set by start() and given up in ended(). The batch
 * works on running_, a copy of the bench taken at the start, so the module indexes in events and
 * results keep their meaning if the bench changes meanwhile. running_ and results_ stay after the
 * end for saveReports().
 */
#include "qt/bench/bench_calibration.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "qt/bench/bench_batch.h"
#include "qt/bench/bench_captions.h"
#include "qt/bench/bench_table_model.h"
#include "qt/calibration/calibration_captions.h"
#include "qt/calibration/calibration_memory.h"
#include "qt/calibration/plan_form.h"
#include "qt/history/report_files.h"
#include "qt/main_window/main_window.h"
#include "qt/tools/failure_text.h"
#include "qt/tools/form_values.h"
#include "qt/tools/input_alone.h"
#include "qt/tools/tool_dialogs.h"
#include "qt/tools/utf8_text.h"
#include "qthistory/bench_history.h"

namespace {

// Each module's run keeps its own connection to the bench's history, made
// on its thread.
BatchRun::OpenHistory historyAt(const QString& path) {
    // The path is captured by value, since the function is called later and from other threads.
    return [path]() -> Result<std::shared_ptr<HistoryStore>> {
        auto own = std::make_shared<BenchHistory>(path);
        const Result<HistoryStore*> store = own->store();
        if (!store) {
            return store.failure();
        }
        // The pointer handed out points at the store but shares ownership of the BenchHistory, so
        // the connection lives until the last user of the store lets go.
        return std::shared_ptr<HistoryStore>(own, *store);
    };
}

// A switch of the bench's valves as the status shows it: the channel opened
// and the gas it gives, with the two flows where the bench dilutes.
QString switchText(const GasSwitch& made, const QString& unit) {
    // Two decimals are always shown, so a concentration of 20 reads 20.00. The flows are added
    // only when both are known.
    QString text = QStringLiteral("阀门：%1 开（%2 %3）")
                       .arg(fromUtf8(made.channel))
                       .arg(made.concentration, 0, 'f', 2)
                       .arg(unit);
    if (made.spanFlow && made.diluentFlow) {
        text += QStringLiteral("，流量 %1 + %2").arg(*made.spanFlow).arg(*made.diluentFlow);
    }
    return text;
}

}  // namespace

BenchCalibration::BenchCalibration(QtMainWindow& main, LendablePort& port, LineRecord& record,
                                   ToolDialogs& dialogs, BenchHistory& history,
                                   BenchTableModel& model, QWidget& window, const Bench& bench,
                                   std::function<std::optional<std::size_t>()> mainLine,
                                   std::function<void(const QString&)> say, QWidget* parent)
    : QWidget(parent),
      main_(main),
      port_(port),
      record_(record),
      dialogs_(dialogs),
      history_(history),
      model_(model),
      window_(window),
      bench_(bench),
      mainLine_(std::move(mainLine)),
      say_(std::move(say)),
      plan_(new PlanForm) {
    plan_->setObjectName(QStringLiteral("plan"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    const auto button = [&](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        // Otherwise Enter pressed in a dialog that holds this row could click one of the buttons.
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    start_ = button("startBatch", QStringLiteral("开始标定"));
    cancel_ = button("cancelBatch", QStringLiteral("取消"));
    saveReports_ = button("saveReports", QStringLiteral("保存报告…"));
    row->addStretch();
    connect(start_, &QPushButton::clicked, this, &BenchCalibration::start);
    connect(cancel_, &QPushButton::clicked, this, &BenchCalibration::cancel);
    connect(saveReports_, &QPushButton::clicked, this, &BenchCalibration::saveReports);
    showRunning(false);
}

// Defined here, where BenchBatch is a complete type, as deleting batch_ requires. A batch still
// running is cancelled and waited for by its own destructor.
BenchCalibration::~BenchCalibration() = default;

bool BenchCalibration::running() const {
    return batch_ != nullptr;
}

// The cancel button is left alone: it follows the batch, not whether the surroundings are idle.
void BenchCalibration::setIdle(bool idle) {
    idle_ = idle;
    start_->setEnabled(idle && !running());
    saveReports_->setEnabled(idle && !running() && !results_.empty());
}

// Takes the state as an argument rather than asking running(). Reports can be saved only when
// idle, with no batch under way and results at hand.
void BenchCalibration::showRunning(bool running) {
    start_->setEnabled(idle_ && !running);
    cancel_->setEnabled(running);
    saveReports_->setEnabled(idle_ && !running && !results_.empty());
    plan_->setEnabled(!running);
}

void BenchCalibration::start() {
    // The disabled button already prevents this for clicks; the check keeps any other call from
    // replacing a batch that is under way.
    if (running()) {
        return;
    }
    if (bench_.modules.empty()) {
        dialogs_.tell(&window_, kBenchTitle,
                      QStringLiteral("没有模块可以标定：请先打开台架文件，或查找全部。"));
        return;
    }
    // Each module's own station is its run's; the plan's is only checked.
    const auto planned = planFrom(plan_->inputs("1", rangeShown(main_.window().form)));
    // planFrom gives either a plan or the refused input. Returning on the refusal is what lets the
    // plan be taken out further down without another check.
    if (const auto* refused = std::get_if<RefusedInput>(&planned)) {
        dialogs_.tell(&window_, kBenchTitle, refusalText(*refused));
        return;
    }
    const CalibrationMemory memory = recalledCalibration();
    RunHeader header;
    header.operatorName = memory.operatorName.toStdString();
    header.model = memory.model.toStdString();
    header.gas = memory.gas.toStdString();

    // Copied before the batch is made, because BenchBatch keeps a reference to it rather than a
    // copy. It must not be assigned again while a batch exists.
    running_ = bench_;
    const std::optional<std::size_t> mainLine = mainLine_();
    batch_ = std::make_unique<BenchBatch>(running_, mainLine, main_, port_, record_, window_,
                                          [this](const Instruction& i) { return askGas(i); });
    // Connected before start(), so that the first events find their listeners.
    connect(batch_.get(), &BenchBatch::happened, this, &BenchCalibration::show);
    connect(batch_.get(), &BenchBatch::switched, this, [this](const GasSwitch& made) {
        say_(switchText(made, fromUtf8(main_.window().form.lblDanWei0)));
    });
    connect(batch_.get(), &BenchBatch::finished, this, &BenchCalibration::ended);
    // The previous batch's results go before the new one starts. If the start then fails, the
    // table and the reports are empty rather than left over from another run.
    model_.clearRuns();
    results_.clear();
    if (const Result<void> started =
            batch_->start(std::get<CalibrationPlan>(planned), header, historyAt(history_.path()));
        !started) {
        // Given up before the message is shown, so running() is false while that is open. The
        // buttons need no repair, as they are switched only after a successful start.
        batch_.reset();
        dialogs_.tell(&window_, kBenchTitle,
                      QStringLiteral("整箱标定没有开始：%1").arg(chineseText(started.failure())));
        return;
    }
    // Remembered here because ended() has to undo it, and by then the batch has given the line
    // back and no longer says that it borrowed one.
    borrowing_ = batch_->borrows();
    if (borrowing_) {
        takeInputAlone(window_, true);
    }
    showRunning(true);
    say_(QStringLiteral("正在标定 %1 个模块…").arg(running_.modules.size()));
    emit runningChanged(true);
}

// Only asks for the end. batch_ stays set and the buttons stay as they are until ended() arrives,
// which can take a while as written modules get their values back.
void BenchCalibration::cancel() {
    if (batch_) {
        batch_->cancel();
        say_(QStringLiteral("正在取消，已写入的模块恢复原值…"));
    }
}

// The table gets every event; read() is emitted only for a reading that carries a concentration.
void BenchCalibration::show(std::size_t module, const ProcedureEvent& event) {
    model_.showRunEvent(module, event);
    if (event.kind == EventKind::Reading && event.concentration) {
        emit read(module, *event.concentration);
    }
}

// Called on the window's thread while the run that needs the gas is blocked in
// WindowPerson::perform, so the batch does not go on before the answer. Zero gas is named by its
// text alone; for another gas the concentration follows, 50 showing as 50.00 with the main
// window's unit.
bool BenchCalibration::askGas(const Instruction& instruction) {
    QString gas = fromUtf8(instruction.text);
    if (!instruction.zeroGas) {
        gas += QStringLiteral("（%1 %2）")
                   .arg(instruction.concentration, 0, 'f', 2)
                   .arg(fromUtf8(main_.window().form.lblDanWei0));
    }
    say_(gas);
    return dialogs_.ask(&window_, kBenchTitle,
                        QStringLiteral("%1：为全部 %2 个模块通气，准备好后按“是”；按“否”取消标定。")
                            .arg(gas)
                            .arg(running_.modules.size()));
}

void BenchCalibration::ended(const std::vector<BatchModuleResult>& results) {
    // The batch's name and the valves' failure are copied out while batch_ is still owned here.
    lastBatch_ = batch_->batch();
    const std::optional<Failure> valvesLeft = batch_->valvesLeft();
    // Its own signal is under way: it goes once that has returned.
    batch_.release()->deleteLater();
    results_ = results;
    // Results come in the order of running_'s modules, so the same index serves the result and the
    // module in the table.
    for (std::size_t i = 0; i < results_.size(); ++i) {
        model_.showRunResult(i, results_[i].result, runReasonText(results_[i].result));
    }
    if (borrowing_) {
        borrowing_ = false;
        takeInputAlone(window_, false);
    }
    showRunning(false);
    QString summary = batchSummaryText(lastBatch_, running_.modules, results_);
    // Three cases: a failure to close is spelled out, a bench with valves and no failure is
    // reported as fully closed, and a bench without valves gets no line about them.
    if (valvesLeft) {
        summary += QStringLiteral("\n阀门没有全部关闭：%1").arg(chineseText(*valvesLeft));
    } else if (running_.gas.valves) {
        summary += QStringLiteral("\n阀门：全关");
    }
    say_(summary);
    // batch_ was emptied above, so a listener that asks running() gets false, and one that starts
    // a new batch is not turned away.
    emit runningChanged(false);
}

// Every module's report, as 标定与测试 saves one, into the folder chosen:
// each named by its serial number and start, as the report folder names them.
void BenchCalibration::saveReports() {
    const QString folder = dialogs_.folderName(&window_, QStringLiteral("报告文件夹"));
    // An empty name means that no folder was chosen; the status text is then left as it was.
    if (folder.isEmpty()) {
        return;
    }
    // A history that cannot be opened does not end the method here. The failure is passed on below
    // as each kept run's own, so the modules affected are named in the notes.
    const Result<HistoryStore*> history = history_.store();
    QStringList notes;
    int saved = 0;
    // Bounded by both lists, as they are not always of one length: after a failed start running_
    // holds the new bench while results_ is empty.
    for (std::size_t i = 0; i < results_.size() && i < running_.modules.size(); ++i) {
        const QString place = stationPlace(running_.modules[i].port, running_.modules[i].station);
        // A run that was not kept has nothing to load. Here, as for the failures below, a note is
        // added and the next module gets its turn.
        if (!results_[i].kept) {
            notes << QStringLiteral("%1 的运行不在历史记录中，没有报告。").arg(place);
            continue;
        }
        Result<Run> run =
            history ? (*history)->loadRun(*results_[i].kept) : Result<Run>(history.failure());
        if (!run) {
            notes << QStringLiteral("%1 的报告没有保存：%2").arg(place, chineseText(run.failure()));
            continue;
        }
        const QString path = reportPathIn(folder, run->serial, run->startedUtc);
        if (const Result<void> written = writeReport(*run, path); !written) {
            notes << QStringLiteral("%1 的报告没有保存：%2")
                         .arg(place, chineseText(written.failure()));
            continue;
        }
        ++saved;
    }
    // Put in front now because the count is known only after the loop. With three modules of which
    // one was not kept, the text begins with 2 saved reports, followed by one note.
    notes.prepend(QStringLiteral("已保存 %1 份报告到 %2。").arg(saved).arg(folder));
    say_(notes.join(QLatin1Char('\n')));
}
