/*
 * Shows a bench's modules in a table and a chart, and lets the user poll, find, address and
 * calibrate them. bench_ is what the parts share: opening, sweeping and addressing replace it
 * through setBench(), which renews the table's rows and the traces with it, so a module's index
 * means the same in all three. While polling, readings come from BenchPolling and from the
 * borrowed main window's line, and both arrive in showRead(). Work may end some time after it is
 * told to stop, so a close is put off with closeWhenStopped_ until the handler of that end calls
 * close() again.
 */
#include "qt/bench/bench_window.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "bench/bench_scan.h"
#include "client/reading_text.h"
#include "qt/bench/assignment_plan_dialog.h"
#include "qt/bench/bench_assignment.h"
#include "qt/bench/bench_calibration.h"
#include "qt/bench/bench_captions.h"
#include "qt/bench/bench_chart.h"
#include "qt/bench/bench_restore.h"
#include "qt/bench/bench_sweep.h"
#include "qt/bench/bench_table_model.h"
#include "qt/bench/borrowed_bench_line.h"
#include "qt/calibration/plan_form.h"
#include "qt/main_window/main_window.h"
#include "qt/tools/failure_text.h"
#include "qt/tools/form_values.h"
#include "qt/tools/input_alone.h"
#include "qt/tools/tool_dialogs.h"
#include "qt/tools/utf8_text.h"
#include "qtbench/bench_polling.h"
#include "serial/line_settings.h"
#include "serial/port_names.h"

namespace {

const QString kBenchFileFilter = QStringLiteral("台架文件 (*.json)");

// A trace holds the chart's span; at most a reading every 20 ms (one module
// alone on a line at 19200 baud) fills it.
constexpr std::size_t kTracePoints = std::size_t(QtBenchChart::kShownMs / 20);

}  // namespace

// The order of building matters: the model and the table come before the calibration, which is
// given the model, and showBusy(false) comes last because it sets the buttons and the calibration.
// The chart is not built here but in setVisible(), so chart_ is null until then and each use
// elsewhere checks it.
QtBenchWindow::QtBenchWindow(QtMainWindow& main, LendablePort& port, LineRecord& record,
                             ToolDialogs& dialogs, BenchHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window),
      main_(main),
      port_(port),
      record_(record),
      dialogs_(dialogs),
      history_(history) {
    setObjectName(QStringLiteral("frmBench"));
    setWindowTitle(kBenchTitle);

    layout_ = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    // Makes a button, connects it to a method of the window and adds it to the row, so the order
    // of the calls is the order on screen. It captures the local row by reference and is used only
    // within the constructor.
    const auto button = [&](const char* name, const QString& caption,
                            void (QtBenchWindow::*act)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, act);
        buttons->addWidget(b);
        return b;
    };
    open_ = button("open", QStringLiteral("打开…"), &QtBenchWindow::open);
    save_ = button("save", QStringLiteral("保存…"), &QtBenchWindow::save);
    findAll_ = button("findAll", QStringLiteral("查找全部"), &QtBenchWindow::findAll);
    assign_ = button("assign", QStringLiteral("编址…"), &QtBenchWindow::assign);
    buttons->addStretch();
    buttons->addWidget(new QLabel(QStringLiteral("间隔"), this));
    interval_ = new QSpinBox(this);
    interval_->setObjectName(QStringLiteral("interval"));
    interval_->setRange(0, 60'000);
    interval_->setSingleStep(100);
    interval_->setSuffix(QStringLiteral(" ms"));
    // 0: each line's next round as soon as its last has ended.
    interval_->setSpecialValueText(QStringLiteral("尽快"));
    buttons->addWidget(interval_);
    start_ = button("start", QStringLiteral("开始轮询"), &QtBenchWindow::start);
    stop_ = button("stop", QStringLiteral("停止"), &QtBenchWindow::stop);
    layout_->addLayout(buttons);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("split"));
    model_ = new BenchTableModel(this);
    table_ = new QTableView(split);
    table_->setObjectName(QStringLiteral("modules"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    // The columns are fitted to the bench when it comes, not to each
    // reading: fitting them to their contents measures every cell again
    // after each change, at a bench's rate of readings the window's
    // costliest work (docs/performance.md, "多模块").
    table_->horizontalHeader()->setSectionResizeMode(BenchTableModel::StateColumn,
                                                     QHeaderView::Stretch);
    split->addWidget(table_);
    // The calibration gets bench_ while it is still empty; a bench comes later by assignment to
    // the same member, so the object it was given stays the same one. The two callbacks let it ask
    // which line the main window has open and write to the status line.
    calibration_ = new BenchCalibration(
        main_, port_, record_, dialogs_, history, *model_, *this, bench_,
        [this] { return mainWindowsLine(); }, [this](const QString& text) { say(text); }, this);
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->addTab(split, QStringLiteral("模块"));
    auto* plan = new QScrollArea;
    plan->setWidget(calibration_->plan());
    plan->setWidgetResizable(true);
    tabs->addTab(plan, QStringLiteral("标定计划"));
    // Only the tabs have a stretch factor, so they take the height left over by the calibration's
    // widget and the status text below.
    layout_->addWidget(tabs, 1);
    layout_->addWidget(calibration_);
    connect(calibration_, &BenchCalibration::runningChanged, this,
            &QtBenchWindow::calibrationRunning);
    // A calibration's readings enter the same traces as polled ones, but go straight to
    // appendTrace(): showRead() with its counts and its unit is not part of that path.
    connect(calibration_, &BenchCalibration::read, this, &QtBenchWindow::appendTrace);
    // A row's number is the module's index, so it can be handed to the chart as it is. A row
    // chosen before the chart exists is not lost: setVisible() asks the table for it.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (chart_) {
                    chart_->setSelected(current.isValid()
                                            ? std::optional<std::size_t>(current.row())
                                            : std::nullopt);
                }
            });

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout_->addWidget(status_);
    showBusy(false);
    // Narrow enough to lie beside the main window on a screen 1920 wide; a
    // calibration's columns are scrolled to.
    resize(640, 720);
}

// Defined here, where BenchPolling is a complete type; the header only declares it, and the
// unique_ptr cannot destroy an incomplete type.
QtBenchWindow::~QtBenchWindow() = default;

// Either half is enough. After 停止 the threads are gone at once, but the borrowed line may still be
// ending its round, and until borrowedStopped() this stays true.
bool QtBenchWindow::polling() const {
    return threads_ != nullptr || borrowed_ != nullptr;
}

void QtBenchWindow::setVisible(bool visible) {
    // The plan is left as it is while a calibration runs, even if the window is hidden and shown
    // again.
    if (visible && !calibrating()) {
        // The plan's gas in the unit the main window shows, as 标定与测试 has it.
        calibration_->plan()->showUnit(fromUtf8(main_.window().form.lblDanWei0),
                                       rangeShown(main_.window().form));
    }
    if (visible && !chart_) {
        chart_ = new QtBenchChart(traces_, this);
        chart_->setUnit(unit_);
        // Found by the object name the constructor gave it; the two strings must stay the same, or
        // the result is null. The search goes down through the tabs, where the splitter now lies.
        auto* split = findChild<QSplitter*>(QStringLiteral("split"));
        split->addWidget(chart_);
        const QModelIndex current = table_->currentIndex();
        // The selection handler does nothing without a chart, so a row chosen earlier is passed on
        // now.
        if (current.isValid()) {
            chart_->setSelected(std::size_t(current.row()));
        }
    }
    QWidget::setVisible(visible);
}

bool QtBenchWindow::calibrating() const {
    return calibration_->running();
}

// Asks everything to stop, then looks again at what is still going. Polling on threads alone has
// ended by the time stop() returns, so the window closes at once. Otherwise the event is ignored,
// and pollingEnded(), assignmentEnded() or calibrationRunning(false) closes the window later
// through closeWhenStopped_.
void QtBenchWindow::closeEvent(QCloseEvent* event) {
    if (polling() || assigning()) {
        stop();
    }
    if (calibrating()) {
        calibration_->cancel();
    }
    if (polling() || assigning() || calibrating()) {
        closeWhenStopped_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void QtBenchWindow::say(const QString& text) {
    status_->setText(text);
}

// Replaces the bench and everything counted by its modules; changing bench_.modules directly would
// leave the rows and traces out of step. The traces start empty, even for modules that were there
// before. A running poll holds indices into the bench it began with (threaded_, borrowedModules_),
// which is why the buttons leading here are disabled meanwhile.
void QtBenchWindow::setBench(Bench bench) {
    bench_ = std::move(bench);
    // A trace for each module, each limited both in time and in points.
    traces_.assign(bench_.modules.size(), RecentTrace(QtBenchChart::kShownMs, kTracePoints));
    model_->setModules(bench_.modules);
    std::vector<QColor> colours;
    for (std::size_t i = 0; i < bench_.modules.size(); ++i) {
        colours.push_back(QtBenchChart::colourOf(i));
    }
    model_->setColours(std::move(colours));
    // Only after the model has its new rows, since the widths are measured from their contents.
    fitColumns();
    // The selected index belonged to the bench before and could now mean another module, or none.
    if (chart_) {
        chart_->setSelected(std::nullopt);
    }
}

void QtBenchWindow::fitColumns() {
    table_->resizeColumnsToContents();
    // Room for the widest a reading and a count can get.
    const QFontMetrics metrics = table_->fontMetrics();
    // The text's width alone is not enough: the style's margin on both sides is added, and an
    // average character to spare.
    const int margin =
        2 * table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) +
        metrics.averageCharWidth();
    // Only ever widens. If the contents gave 40 pixels and the widest text with its margin needs
    // 62, the column gets 62; a column already at 80 stays at 80.
    const auto atLeast = [&](int column, const QString& widest) {
        table_->setColumnWidth(column, std::max(table_->columnWidth(column),
                                                metrics.horizontalAdvance(widest) + margin));
    };
    atLeast(BenchTableModel::ReadingColumn, QStringLiteral("65534.00 ppm"));
    for (const int count : {BenchTableModel::SentColumn, BenchTableModel::AnsweredColumn,
                            BenchTableModel::RefusedColumn}) {
        atLeast(count, QStringLiteral("999999"));
    }
}

bool QtBenchWindow::openBench(const QString& path) {
    Result<Bench> loaded = loadBench(path.toStdString());
    if (!loaded) {
        dialogs_.tell(this, kBenchTitle,
                      QStringLiteral("台架文件没有打开：%1").arg(chineseText(loaded.failure())));
        return false;
    }
    setBench(std::move(loaded.value()));
    setUnsaved(false);
    // The counts are read from bench_, as the loaded value has been moved from.
    say(QStringLiteral("已打开 %1：%2 条线路，%3 个模块。")
            .arg(path)
            .arg(bench_.lines.size())
            .arg(bench_.modules.size()));
    return true;
}

void QtBenchWindow::offerRestore() {
    ::offerRestore(*this, dialogs_, history_, bench_, main_, port_, record_);
}

void QtBenchWindow::open() {
    const QString path =
        dialogs_.openFileName(this, QStringLiteral("打开台架文件"), kBenchFileFilter);
    if (!path.isEmpty()) {
        openBench(path);
    }
}

void QtBenchWindow::save() {
    const QString path =
        dialogs_.saveFileName(this, QStringLiteral("保存台架文件"), kBenchFileFilter);
    if (path.isEmpty()) {
        return;
    }
    // A failed save returns before setUnsaved(false), so the title goes on saying that the bench
    // is not saved.
    if (const Result<void> saved = saveBench(path.toStdString(), bench_); !saved) {
        dialogs_.tell(this, kBenchTitle,
                      QStringLiteral("台架文件没有保存：%1").arg(chineseText(saved.failure())));
        return;
    }
    setUnsaved(false);
    say(QStringLiteral("已保存到 %1。").arg(path));
}

// Compares device paths, not the names as written, since the main window knows its port by number
// and the bench by text. The first line that matches is taken; with the port closed there is none.
std::optional<std::size_t> QtBenchWindow::mainWindowsLine() const {
    if (!port_.portOpen()) {
        return std::nullopt;
    }
    const std::optional<std::string> device = portDevicePath(port_.commPort());
    for (std::size_t i = 0; i < bench_.lines.size(); ++i) {
        // A port number without a device path must match no line, so device is tested before the
        // comparison.
        if (device && namedDevicePath(bench_.lines[i].port) == device) {
            return i;
        }
    }
    return std::nullopt;
}

// Sweeps the bench's lines, each at its own rate, and merges what answered into the bench. With no
// lines yet, it sweeps the main window's open port at all of SearchPlan's rates instead. A
// cancelled sweep returns before bench_ is touched.
void QtBenchWindow::findAll() {
    std::vector<LineToSweep> lines;
    const std::optional<std::size_t> mainLine = mainWindowsLine();
    for (std::size_t i = 0; i < bench_.lines.size(); ++i) {
        // An index compared with an empty optional is false, also for index 0, so without a main
        // window's line no line is marked as borrowed.
        lines.push_back({bench_.lines[i].port, {bench_.lines[i].baud}, i == mainLine});
    }
    if (lines.empty()) {
        if (!port_.portOpen()) {
            dialogs_.tell(this, kBenchTitle,
                          QStringLiteral("没有可以查找的线路：请先打开台架文件，"
                                         "或在主窗口中打开模块所在的串口。"));
            return;
        }
        // A bench of nothing yet: the line the main window has open, at every rate.
        lines.push_back({"COM" + std::to_string(port_.commPort()), SearchPlan{}.rates, true});
    }
    const LinesSwept swept = sweepLines(main_, port_, record_, *this, lines);
    if (swept.cancelled) {
        say(QStringLiteral("查找已取消，表格未改动。"));
        return;
    }
    std::vector<std::string> ports;
    for (const SweptLine& line : swept.lines) {
        ports.push_back(line.port);
    }
    const SweptBench found = benchOfSweeps(swept.lines);
    Resweep after = benchAfterSweep(bench_, found, ports);

    QStringList notes;
    notes << QStringLiteral("查找完毕：%1 个模块。").arg(after.bench.modules.size());
    for (const auto& [port, why] : swept.failed) {
        notes << QStringLiteral("%1 没有查找：%2").arg(fromUtf8(port), why);
    }
    for (const std::string& port : found.silentLines) {
        notes << QStringLiteral("%1 上没有模块应答。").arg(fromUtf8(port));
    }
    for (const BenchModule& gone : after.gone) {
        notes << QStringLiteral("%1 没有应答，已从表中去掉。")
                     .arg(stationPlace(gone.port, gone.station));
    }
    for (const auto& [port, module] : found.otherRate) {
        notes << QStringLiteral("%1 以 %2 波特应答，与线路上的其他模块不同，没有列入。")
                     .arg(stationPlace(port, module.station))
                     .arg(module.baud);
    }
    for (const auto& [port, module] : swept.collisions) {
        notes << QStringLiteral("%1：应答每次都相互冲突，可能有两个模块用同一站号。")
                     .arg(stationPlace(port, module.station));
    }
    // Compared before after.bench is moved away below. A sweep that finds the same bench leaves
    // the mark as it was: a bench already unsaved stays so.
    if (after.bench != bench_) {
        setUnsaved(true);
    }
    // Done even when nothing changed, so any completed sweep clears the table's readings and the
    // traces.
    setBench(std::move(after.bench));
    say(notes.join(QLatin1Char('\n')));
}

// Polls the whole bench in two parts: the main window's line through its borrowed port, the others
// on threads. The table, the buttons and the status text are set before either part starts, so
// that a line failing as it starts has its message shown last and not overwritten.
void QtBenchWindow::start() {
    if (polling()) {
        return;
    }
    if (bench_.modules.empty()) {
        dialogs_.tell(this, kBenchTitle,
                      QStringLiteral("没有模块可以轮询：请先打开台架文件，或查找全部。"));
        return;
    }
    model_->restart();
    const std::chrono::milliseconds interval(interval_->value());
    const std::optional<std::size_t> mainLine = mainWindowsLine();
    showBusy(true);
    say(QStringLiteral("正在轮询 %1 个模块…").arg(bench_.modules.size()));
    startThreads(mainLine, interval);
    if (mainLine) {
        startBorrowed(bench_.lines[*mainLine], interval);
    }
}

// threads_ is made even when the main window's line was the only one, with no lines in it. So
// polling() holds until 停止, even if the borrowed line ends by itself.
void QtBenchWindow::startThreads(std::optional<std::size_t> mainLine,
                                 std::chrono::milliseconds interval) {
    threaded_ = bench_;
    if (mainLine) {
        threaded_.lines.erase(threaded_.lines.begin() + std::ptrdiff_t(*mainLine));
    }
    threads_ = std::make_unique<BenchPolling>(threaded_, interval);
    connect(threads_.get(), &BenchPolling::sampled, this, [this](const BenchSample& sample) {
        showRead(sample.module, sample.reading, sample.counts);
    });
    connect(threads_.get(), &BenchPolling::lineFailed, this,
            [this](std::size_t line, const Failure& reason) {
                // Looked up in threaded_, whose line indices these are; in bench_ the same index
                // can be another line.
                const std::string& port = threaded_.lines[line].port;
                showLineFailed(port,
                               model_->anySent(port) ? QStringLiteral("线路已断开")
                                                     : QStringLiteral("端口无法打开"),
                               chineseText(reason));
            });
    threads_->start();
}

// The borrowed line numbers its modules from 0, in the order of the stations given here. With
// modules on COM3, COM4 and COM4, and COM4 borrowed, borrowedModules_ is {1, 2}, and its module 0
// is the bench's module 1.
void QtBenchWindow::startBorrowed(const BenchLine& line, std::chrono::milliseconds interval) {
    std::vector<std::uint8_t> stations;
    borrowedModules_.clear();
    for (std::size_t i = 0; i < bench_.modules.size(); ++i) {
        // Both lists grow together, so an index into the one is an index into the other.
        if (bench_.modules[i].port == line.port) {
            borrowedModules_.push_back(i);
            stations.push_back(bench_.modules[i].station);
        }
    }
    borrowed_ = new BorrowedBenchLine(main_, port_, record_, *this, line.baud, std::move(stations),
                                      interval, this);
    connect(borrowed_, &BorrowedBenchLine::read, this,
            [this](std::size_t module, const RoundReading& reading, const ModuleCounts& counts) {
                showRead(borrowedModules_[module], reading, counts);
            });
    connect(borrowed_, &BorrowedBenchLine::failed, this,
            [this, port = line.port](const QString& reason) {
                showLineFailed(port, QStringLiteral("端口不接受线路的波特率"), reason);
            });
    connect(borrowed_, &BorrowedBenchLine::stopped, this, &QtBenchWindow::borrowedStopped);
    // Taken before the borrowed line starts and given back in borrowedStopped(); the two calls
    // must stay a pair.
    takeInputAlone(*this, true);
    borrowed_->start();
}

// Ends an addressing run if there is one, otherwise polling. The threads end here, by the
// destruction of BenchPolling. With a line borrowed, pollingEnded() waits for borrowedStopped();
// without one, it is called at once.
void QtBenchWindow::stop() {
    if (assignment_) {
        assignment_->stop();  // at its next wait or read: assignmentEnded()
        return;
    }
    threads_.reset();
    if (borrowed_) {
        borrowed_->stop();  // once its round has ended: borrowedStopped()
    } else {
        pollingEnded();
    }
}

void QtBenchWindow::borrowedStopped() {
    // Deleted later, not here: this runs from the object's own signal, and its code is still to be
    // returned to.
    borrowed_->deleteLater();
    borrowed_ = nullptr;
    takeInputAlone(*this, false);
    // A borrowed line that ended without 停止 leaves the threads polling, so the window stays busy.
    // After 停止 the threads are already gone, and this is the last part to end.
    if (!threads_) {
        pollingEnded();
    }
}

void QtBenchWindow::pollingEnded() {
    showBusy(false);
    say(QStringLiteral("轮询已停止。"));
    if (closeWhenStopped_) {
        // Cleared before close(), so that a window opened again is not closed by the end of its
        // next polling. closeEvent() sets it anew if something is still running.
        closeWhenStopped_ = false;
        close();
    }
}

void QtBenchWindow::showLineFailed(const std::string& port, const QString& caption,
                                   const QString& reason) {
    model_->showLineFailed(port, caption, reason);
    say(QStringLiteral("%1 %2（%3）").arg(fromUtf8(port), caption, reason));
}

void QtBenchWindow::showRead(std::size_t module, const RoundReading& reading,
                             const ModuleCounts& counts) {
    model_->showRead(module, reading, counts);
    // A failed read changes the table's light and counts but adds no point to the trace.
    if (!reading.reading) {
        return;
    }
    if (const std::optional<double> value = reading.reading->scaledConcentration()) {
        const QString unit = fromUtf8(unitText(reading.reading->parameters[kUnitTypeParameter]));
        // The unit is remembered even without a chart, because setVisible() gives it to the chart
        // when it builds it. A chart already there is told only of a change.
        if (unit != unit_) {
            unit_ = unit;
            if (chart_) {
                chart_->setUnit(unit_);
            }
        }
        appendTrace(module, *value);
    }
}

void QtBenchWindow::appendTrace(std::size_t module, double concentration) {
    // An index outside the bench is dropped, as the calibration's signal comes here directly too.
    if (module >= traces_.size()) {
        return;
    }
    // The time is the line record's clock, the same for polled and calibration readings, so the
    // traces share one time axis.
    traces_[module].append(record_.nowMs(), float(concentration));
    if (chart_) {
        chart_->changed();
    }
}

void QtBenchWindow::calibrationRunning(bool running) {
    for (QWidget* idle :
         std::initializer_list<QWidget*>{open_, save_, findAll_, assign_, interval_, start_}) {
        idle->setEnabled(!running);
    }
    // Disabled whether a run starts or ends: stop() does not end a calibration, which closeEvent()
    // cancels through the calibration itself.
    stop_->setEnabled(false);
    if (running && model_->rowCount() > 0) {
        // The runs' columns lie right of the readings: in view as it starts.
        table_->scrollTo(model_->index(0, BenchTableModel::VerdictColumn));
    }
    if (!running && closeWhenStopped_) {
        closeWhenStopped_ = false;
        close();
    }
}

// Switches the window between idle and at work, for polling and addressing alike. The calibration
// is told as well, since it works on the same bench.
void QtBenchWindow::showBusy(bool busy) {
    for (QWidget* idle :
         std::initializer_list<QWidget*>{open_, save_, findAll_, assign_, interval_, start_}) {
        idle->setEnabled(!busy);
    }
    stop_->setEnabled(busy);
    calibration_->setIdle(!busy);
}

void QtBenchWindow::setUnsaved(bool unsaved) {
    unsaved_ = unsaved;
    setWindowTitle(unsaved ? kBenchTitle + QStringLiteral("（未保存）") : kBenchTitle);
}

void QtBenchWindow::assign() {
    if (polling() || assigning()) {
        return;
    }
    if (bench_.lines.empty()) {
        dialogs_.tell(this, kBenchTitle, QStringLiteral("没有可以编址的线路：请先打开台架文件。"));
        return;
    }
    askAssignmentPlan(*this, bench_, [this](std::size_t line, AssignmentPlan plan) {
        startAssignment(line, std::move(plan));
    });
}

void QtBenchWindow::startAssignment(std::size_t line, AssignmentPlan plan) {
    const BenchLine& benchLine = bench_.lines[line];
    // The station alone is not enough, as stations repeat between lines: with `from` 1 on COM4, a
    // module at station 1 of COM5 is no obstacle, but one at station 1 of COM4 is.
    const auto atFrom = [&](const BenchModule& module) {
        return module.port == benchLine.port && module.station == plan.from;
    };
    if (std::ranges::any_of(bench_.modules, atFrom)) {
        // It would be taken for a new module and moved.
        dialogs_.tell(this, kBenchTitle,
                      QStringLiteral("台架中已有模块在 %1，新模块在此站应答：请先把它移走，"
                                     "或另选出厂站号。")
                          .arg(stationPlace(benchLine.port, plan.from)));
        return;
    }
    const bool mainWindows = mainWindowsLine() == line;
    // From here assigning() is true. plan is moved away, so its station is read above this line,
    // and later through assignment_->plan().
    assignment_ = new BenchAssignment(*this, benchLine, std::move(plan), this);
    connect(assignment_, &BenchAssignment::stepped, this, [this](const AssignmentEvent& event) {
        say(assignmentStepText(event, assignment_->line().port, assignment_->plan().from));
    });
    connect(assignment_, &BenchAssignment::kept, this, &QtBenchWindow::keepAssigned);
    connect(assignment_, &BenchAssignment::finished, this, &QtBenchWindow::assignmentEnded);
    showBusy(true);
    say(QStringLiteral("正在编址 %1 上的新模块…").arg(fromUtf8(benchLine.port)));
    // The run comes last in the method: benchLine refers into bench_, which keepAssigned()
    // replaces when a module is kept, so it must not be used after this.
    if (mainWindows) {
        assignment_->runOnMainWindowsLine(main_, port_, record_);
    } else {
        assignment_->runOnOwnLine();
    }
}

// Adds the module to a copy and goes through setBench(), so that it gets its row, trace and
// colour. Each module is added as it is kept, so those already addressed stay in the bench if the
// run stops early.
void QtBenchWindow::keepAssigned(const AssignedModule& module) {
    Bench bench = bench_;
    bench.modules.push_back(
        {assignment_->line().port, module.station, module.serial, std::nullopt, {}});
    setBench(std::move(bench));
    setUnsaved(true);
}

// The closing text is made first, as it needs the plan held by assignment_. The pointer is cleared
// before close(), because closeEvent() would otherwise still find the window assigning and put the
// close off again.
void QtBenchWindow::assignmentEnded(const AssignmentRun& run) {
    say(assignmentEndText(run, assignment_->plan()));
    assignment_->deleteLater();
    assignment_ = nullptr;
    showBusy(false);
    if (closeWhenStopped_) {
        closeWhenStopped_ = false;
        close();
    }
}
