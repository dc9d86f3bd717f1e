/*
 * Runs a guided calibration from a window that is built once and used for run after run. start()
 * gathers the plan and the run's identity, then calls the procedure and stays in that call until
 * the run ends. Meanwhile the buttons answer questions through operator_ or reach the run through
 * procedure_, and its events fill the chart, tables and labels. Afterwards keepRun() settles where
 * the run is kept and writes the report, and showResult() sums it up. run_, runStored_ and
 * historyNote_ carry the outcome between those last steps, so their order matters.
 */
#include "qt/calibration_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <chrono>

#include "form/field_number.h"
#include "history/run_recorder.h"
#include "procedures/calibration_procedure.h"
#include "qt/calibration_history.h"
#include "qt/line_loan.h"
#include "qt/main_window.h"
#include "qt/report_files.h"
#include "qt/stability_chart.h"
#include "qt/tool_dialogs.h"
#include "run_history/calibration_run_keeper.h"
#include "run_history/unavailable_history.h"

namespace {

const QString kTitle = QStringLiteral("标定与测试");

// The steps this window runs, in their order; the last three only when switched on.
constexpr ProcedureStep kSteps[] = {ProcedureStep::AsFound,       ProcedureStep::Zero,
                                    ProcedureStep::Span,          ProcedureStep::Check,
                                    ProcedureStep::Recovery,      ProcedureStep::TestPoints,
                                    ProcedureStep::Repeatability, ProcedureStep::ZeroDrift};

// Decides which entries of the step list start() greys out. The optional tests are recognised by
// the plan's own fields: an empty list, a count of zero or an unset duration means the test is
// left out.
bool planHas(const CalibrationPlan& plan, ProcedureStep step) {
    switch (step) {
        case ProcedureStep::TestPoints:
            return !plan.testPoints.empty();
        case ProcedureStep::Repeatability:
            return plan.repeatability > 0;
        case ProcedureStep::ZeroDrift:
            return plan.zeroDrift.has_value();
        default:
            return true;
    }
}

// Passes the length along because a string_view need not end in a null character.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A time that was not measured shows as a dash, so it cannot be taken for zero; 12 340 ms shows as
// 12.3 s.
QString seconds(const std::optional<std::int64_t>& ms) {
    return ms ? QStringLiteral("%1 s").arg(double(*ms) / 1000, 0, 'f', 1) : QStringLiteral("—");
}

// The switch has no default, which lets a compiler warn when a verdict is added without its text
// here. The empty string is reached only by a value outside those listed.
QString verdictText(Verdict verdict) {
    switch (verdict) {
        case Verdict::Passed:
            return QStringLiteral("通过");
        case Verdict::Failed:
            return QStringLiteral("未通过");
        case Verdict::Cancelled:
            return QStringLiteral("已取消");
        case Verdict::Refused:
            return QStringLiteral("未进行");
    }
    return {};
}

std::chrono::year_month_day dayOf(const QDate& date) {
    return std::chrono::year_month_day{std::chrono::year{date.year()},
                                       std::chrono::month{unsigned(date.month())},
                                       std::chrono::day{unsigned(date.day())}};
}

// The order has to match the header labels given to proposal_. kColumns is the count, and start()
// clears from AsFoundColumn up to it, so a new column belongs between the two.
enum Column { NameColumn, AsFoundColumn, ProposedColumn, ReadBackColumn, kColumns };
// The check results: 项目, 通入, 读数, 误差, 允差, 判定.
constexpr int kCheckColumns = 6;

// A number as the window shows a concentration: two decimals.
QString shown(double value) {
    return QString::number(value, 'f', 2);
}

// The range the main window's fields name, when a read has filled them with
// values that make one.
std::optional<ShownRange> rangeShown(const Form& form) {
    ParameterValues values{};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        // Parameter i stands in field i + 2 of the main form. Only whole numbers will do: 12.5 is
        // refused because its integer part, 12, differs from it. One unusable field is enough to
        // give up on the range, since it is worked out from the complete set.
        const std::optional<double> number = fieldNumber(form.txtValue[i + 2]);
        const std::optional<std::uint16_t> value = number && integerPart(*number) == *number
                                                       ? wholeAs<std::uint16_t>(*number)
                                                       : std::nullopt;
        if (!value) {
            return std::nullopt;
        }
        values[i] = *value;
    }
    // The reason for a refusal is dropped here; callers only need to know that there is no range
    // to go by.
    const Result<ShownRange> range = shownRange(values);
    return range ? std::optional(*range) : std::nullopt;
}

}  // namespace

// The references are kept for the window's whole life, so the main window, port, record, dialogs
// and history must outlive it. Most limits start from a default CalibrationPlan, which keeps the
// fields in step with the procedure's own defaults; the repeat count and drift time have their
// starting values here.
QtCalibrationWindow::QtCalibrationWindow(QtMainWindow& main, LendablePort& port, LineRecord& record,
                                         ToolDialogs& dialogs, BenchHistory& history,
                                         QWidget* parent)
    : QWidget(parent, Qt::Window),
      main_(main),
      port_(port),
      record_(record),
      dialogs_(dialogs),
      history_(history),
      memory_(recalledCalibration()) {
    setObjectName(QStringLiteral("frmCalibration"));
    setWindowTitle(kTitle);
    const CalibrationPlan defaults;

    auto* inputs = new QGroupBox(QStringLiteral("标准气与判定"), this);
    auto* form = new QFormLayout(inputs);
    spanGas_ = new QDoubleSpinBox(inputs);
    spanGas_->setObjectName(QStringLiteral("spanGas"));
    spanGas_->setRange(0, 65535);
    spanGas_->setDecimals(2);
    form->addRow(QStringLiteral("标准气浓度"), spanGas_);
    cylinder_ = new QLineEdit(inputs);
    cylinder_->setObjectName(QStringLiteral("cylinder"));
    form->addRow(QStringLiteral("钢瓶编号"), cylinder_);
    // Starts a year from today and is not remembered between windows, so the date on the cylinder
    // has to be entered. plan() hands it over together with today's date.
    expiry_ = new QDateEdit(QDate::currentDate().addYears(1), inputs);
    expiry_->setObjectName(QStringLiteral("expiry"));
    expiry_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    expiry_->setCalendarPopup(true);
    form->addRow(QStringLiteral("有效期至"), expiry_);
    tolerance_ = new QDoubleSpinBox(inputs);
    tolerance_->setObjectName(QStringLiteral("tolerance"));
    tolerance_->setRange(0.1, 50);
    tolerance_->setValue(defaults.tolerancePercent);
    tolerance_->setSuffix(QStringLiteral(" % 量程"));
    form->addRow(QStringLiteral("允差 ±"), tolerance_);
    zeroBand_ = new QDoubleSpinBox(inputs);
    zeroBand_->setObjectName(QStringLiteral("zeroBand"));
    zeroBand_->setRange(0.1, 100);
    zeroBand_->setValue(defaults.zeroBandPercent);
    zeroBand_->setSuffix(QStringLiteral(" % 量程"));
    zeroBand_->setToolTip(QStringLiteral("零点气读数（按原值）离量程下限更远时，不写入"));
    form->addRow(QStringLiteral("零点范围 ±"), zeroBand_);
    // Multiples of the sensitivity found, which itself is ×1.
    sensitivityLow_ = new QDoubleSpinBox(inputs);
    sensitivityLow_->setObjectName(QStringLiteral("sensitivityLow"));
    // The lower limit ends at 1 and the upper one begins there, so the pair can never be the wrong
    // way round and an unchanged sensitivity, ×1, lies within it.
    sensitivityLow_->setRange(0.01, 1);
    sensitivityLow_->setValue(defaults.sensitivityLimits.low);
    sensitivityHigh_ = new QDoubleSpinBox(inputs);
    sensitivityHigh_->setObjectName(QStringLiteral("sensitivityHigh"));
    sensitivityHigh_->setRange(1, 100);
    sensitivityHigh_->setValue(defaults.sensitivityLimits.high);
    auto* sensitivity = new QHBoxLayout;
    for (QDoubleSpinBox* limit : {sensitivityLow_, sensitivityHigh_}) {
        limit->setPrefix(QStringLiteral("×"));
        limit->setToolTip(QStringLiteral("新灵敏度为原灵敏度的倍数，超出时不写入"));
    }
    sensitivity->addWidget(sensitivityLow_, 1);
    sensitivity->addWidget(new QLabel(QStringLiteral("至"), inputs));
    sensitivity->addWidget(sensitivityHigh_, 1);
    form->addRow(QStringLiteral("灵敏度范围"), sensitivity);
    stepWait_ = new QSpinBox(inputs);
    stepWait_->setObjectName(QStringLiteral("stepWait"));
    // The range has to come before the value: a spin box starts out with 0 to 99 and would cut a
    // longer default down to that.
    stepWait_->setRange(1, 24 * 3600);
    stepWait_->setValue(
        int(std::chrono::duration_cast<std::chrono::seconds>(defaults.stepTimeout).count()));
    stepWait_->setSuffix(QStringLiteral(" s"));
    stepWait_->setToolTip(QStringLiteral("每一步等待通气和读数稳定的最长时间，超时则恢复原值"));
    form->addRow(QStringLiteral("最长等待"), stepWait_);
    window_ = new QSpinBox(inputs);
    window_->setObjectName(QStringLiteral("stabilityWindow"));
    window_->setRange(2, 600);
    // Shown in seconds, while the plan counts in milliseconds; plan() multiplies by 1000 again.
    window_->setValue(int(defaults.stability.windowMs / 1000));
    window_->setSuffix(QStringLiteral(" s"));
    form->addRow(QStringLiteral("稳定判定时长"), window_);
    slope_ = new QDoubleSpinBox(inputs);
    slope_->setObjectName(QStringLiteral("slopeLimit"));
    slope_->setRange(0.01, 50);
    slope_->setValue(defaults.stability.slopePercentPerMinute);
    slope_->setSuffix(QStringLiteral(" % 量程/分"));
    form->addRow(QStringLiteral("斜率限"), slope_);

    // The tests after the calibration, each with its switch.
    testPointsOn_ = new QCheckBox(QStringLiteral("示值误差"), inputs);
    testPointsOn_->setObjectName(QStringLiteral("testPointsOn"));
    testPoints_ = new QLineEdit(inputs);
    testPoints_->setObjectName(QStringLiteral("testPoints"));
    testPoints_->setPlaceholderText(QStringLiteral("量程的 20%、50%、80%"));
    testPoints_->setToolTip(QStringLiteral("测试点浓度，用逗号或空格分开"));
    form->addRow(testPointsOn_, testPoints_);
    repeatabilityOn_ = new QCheckBox(QStringLiteral("重复性"), inputs);
    repeatabilityOn_->setObjectName(QStringLiteral("repeatabilityOn"));
    repeatability_ = new QSpinBox(inputs);
    repeatability_->setObjectName(QStringLiteral("repeatability"));
    repeatability_->setRange(2, 30);
    repeatability_->setValue(6);
    repeatability_->setSuffix(QStringLiteral(" 次"));
    form->addRow(repeatabilityOn_, repeatability_);
    zeroDriftOn_ = new QCheckBox(QStringLiteral("零点漂移"), inputs);
    zeroDriftOn_->setObjectName(QStringLiteral("zeroDriftOn"));
    zeroDrift_ = new QSpinBox(inputs);
    zeroDrift_->setObjectName(QStringLiteral("zeroDrift"));
    zeroDrift_->setRange(1, 24 * 3600);
    zeroDrift_->setValue(600);
    zeroDrift_->setSuffix(QStringLiteral(" s"));
    form->addRow(zeroDriftOn_, zeroDrift_);
    // Pairs each switch with its field. The fields start disabled because the boxes start
    // unticked, and toggled then keeps the two together. runAlone() has to restore the same state
    // after a run, so a test added here needs a line there too.
    for (auto [on, value] : {std::pair<QCheckBox*, QWidget*>{testPointsOn_, testPoints_},
                             {repeatabilityOn_, repeatability_},
                             {zeroDriftOn_, zeroDrift_}}) {
        value->setEnabled(false);
        connect(on, &QCheckBox::toggled, value, &QWidget::setEnabled);
    }

    reportFolder_ = new QLineEdit(memory_.reportFolder, inputs);
    reportFolder_->setObjectName(QStringLiteral("reportFolder"));
    reportFolder_->setPlaceholderText(QStringLiteral("不自动保存"));
    reportFolder_->setClearButtonEnabled(true);
    reportFolder_->setToolTip(QStringLiteral("每次运行结束后，报告自动保存到这个文件夹"));
    // Sent on Enter or when the field loses focus, so a half-typed path is not stored at every
    // keystroke.
    connect(reportFolder_, &QLineEdit::editingFinished, this,
            &QtCalibrationWindow::rememberReportFolder);
    chooseReportFolder_ = new QPushButton(QStringLiteral("报告文件夹…"), inputs);
    chooseReportFolder_->setObjectName(QStringLiteral("chooseReportFolder"));
    chooseReportFolder_->setAutoDefault(false);
    connect(chooseReportFolder_, &QPushButton::clicked, this,
            &QtCalibrationWindow::chooseReportFolder);
    auto* folder = new QHBoxLayout;
    folder->addWidget(reportFolder_, 1);
    folder->addWidget(chooseReportFolder_);
    form->addRow(QStringLiteral("自动保存到"), folder);

    start_ = new QPushButton(QStringLiteral("开始"), inputs);
    start_->setObjectName(QStringLiteral("start"));
    start_->setAutoDefault(false);
    connect(start_, &QPushButton::clicked, this, &QtCalibrationWindow::start);
    form->addRow(start_);

    steps_ = new QListWidget(this);
    steps_->setObjectName(QStringLiteral("steps"));
    for (ProcedureStep step : kSteps) {
        steps_->addItem(qs(stepCaption(step)));
    }
    steps_->setSelectionMode(QAbstractItemView::NoSelection);
    steps_->setFixedWidth(110);

    auto* left = new QVBoxLayout;
    left->addWidget(inputs);
    left->addWidget(steps_, 1);

    instruction_ = new QLabel(QStringLiteral("填好标准气，按“开始”。"), this);
    instruction_->setObjectName(QStringLiteral("instruction"));
    instruction_->setWordWrap(true);
    QFont large = instruction_->font();
    large.setPointSizeF(large.pointSizeF() * 1.3);
    instruction_->setFont(large);
    confirm_ = new QPushButton(QStringLiteral("确认"), this);
    confirm_->setObjectName(QStringLiteral("confirm"));
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    for (QPushButton* b : {confirm_, cancel_}) {
        b->setAutoDefault(false);
        b->setEnabled(false);
    }
    // One button serves all the questions; ask() sets its caption to say what yes means this time.
    // The answer goes to operator_, not straight to the procedure.
    connect(confirm_, &QPushButton::clicked, this, [this] { operator_.answer(true); });
    connect(cancel_, &QPushButton::clicked, this, &QtCalibrationWindow::cancel);
    auto* answers = new QHBoxLayout;
    answers->addWidget(instruction_, 1);
    answers->addWidget(confirm_);
    answers->addWidget(cancel_);

    reading_ = new QLabel(QStringLiteral("—"), this);
    reading_->setObjectName(QStringLiteral("reading"));
    chart_ = new StabilityChart(this);
    chart_->setObjectName(QStringLiteral("chart"));
    stable_ = new QPushButton(QStringLiteral("稳定"), this);
    stable_->setObjectName(QStringLiteral("markStable"));
    gasOn_ = new QPushButton(QStringLiteral("通气"), this);
    gasOn_->setObjectName(QStringLiteral("markGasOn"));
    for (QPushButton* b : {stable_, gasOn_}) {
        b->setAutoDefault(false);
        b->setEnabled(false);
    }
    // procedure_ is looked up at the moment of the click, because each run has a procedure of its
    // own and between runs there is none. The same holds for the gas button below.
    connect(stable_, &QPushButton::clicked, this, [this] {
        if (procedure_) {
            procedure_->markStable();
        }
    });
    connect(gasOn_, &QPushButton::clicked, this, [this] {
        if (procedure_) {
            procedure_->markGasOn();
        }
    });
    auto* marks = new QVBoxLayout;
    marks->addWidget(gasOn_);
    marks->addWidget(stable_);
    marks->addStretch();
    auto* live = new QHBoxLayout;
    live->addWidget(chart_, 1);
    live->addLayout(marks);

    proposal_ = new QTableWidget(int(kParameterCount), kColumns, this);
    proposal_->setObjectName(QStringLiteral("proposal"));
    proposal_->setHorizontalHeaderLabels({QStringLiteral("参数"), QStringLiteral("原值"),
                                          QStringLiteral("建议值"), QStringLiteral("读回值")});
    proposal_->verticalHeader()->hide();
    proposal_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    proposal_->horizontalHeader()->setStretchLastSection(true);
    // The names are written once and stay from run to run. The other columns are filled as a run
    // proposes values and reads them back, and start() empties them.
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        proposal_->setItem(int(i), NameColumn, new QTableWidgetItem(qs(kParameters[i].caption)));
    }
    proposal_->resizeColumnsToContents();

    times_ = new QLabel(this);
    times_->setObjectName(QStringLiteral("times"));
    checks_ = new QTableWidget(0, kCheckColumns, this);
    checks_->setObjectName(QStringLiteral("checkResults"));
    checks_->setHorizontalHeaderLabels({QStringLiteral("项目"), QStringLiteral("通入"),
                                        QStringLiteral("读数"), QStringLiteral("误差"),
                                        QStringLiteral("允差 ±"), QStringLiteral("判定")});
    checks_->verticalHeader()->hide();
    checks_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    checks_->horizontalHeader()->setStretchLastSection(true);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    saveReport_ = new QPushButton(QStringLiteral("保存报告…"), this);
    saveReport_->setObjectName(QStringLiteral("saveReport"));
    saveReport_->setAutoDefault(false);
    saveReport_->setEnabled(false);
    connect(saveReport_, &QPushButton::clicked, this, &QtCalibrationWindow::saveReportAs);
    auto* outcome = new QHBoxLayout;
    outcome->addWidget(summary_, 1);
    outcome->addWidget(saveReport_, 0, Qt::AlignTop);
    sharing_ = new QLabel(this);
    sharing_->setObjectName(QStringLiteral("sharingStatus"));
    sharing_->setWordWrap(true);
    sharing_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* right = new QVBoxLayout;
    right->addLayout(answers);
    right->addWidget(reading_);
    right->addLayout(live, 1);
    right->addWidget(proposal_, 1);
    right->addWidget(times_);
    right->addWidget(checks_, 1);
    right->addLayout(outcome);
    right->addWidget(sharing_);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right, 1);
    resize(760, 680);

    connect(&operator_, &ButtonOperator::instructed, this, &QtCalibrationWindow::showInstruction);
    connect(&operator_, &ButtonOperator::proposed, this, &QtCalibrationWindow::showProposal);
    connect(&operator_, &ButtonOperator::checkFailed, this, &QtCalibrationWindow::showCheckFailed);
    // Once a question is answered the button goes dead until ask() enables it again, so a second
    // click cannot answer the next question unseen. The caption is put back because a failed check
    // changes it.
    connect(&operator_, &ButtonOperator::answered, this, [this] {
        confirm_->setEnabled(false);
        confirm_->setText(QStringLiteral("确认"));
    });
}

QtCalibrationWindow::~QtCalibrationWindow() = default;

void QtCalibrationWindow::showEvent(QShowEvent* event) {
    // A spontaneous event comes from the window system, for instance when a minimised window is
    // restored, and changes nothing here. Otherwise the unit is read again from the main window,
    // which may have read another module since, but not in the middle of a run.
    if (!event->spontaneous() && !running()) {
        unit_ = qs(main_.window().form.lblDanWei0);
        spanGas_->setSuffix(unit_.isEmpty() ? QString() : QLatin1Char(' ') + unit_);
        testPoints_->setToolTip(QStringLiteral("测试点浓度（%1），用逗号或空格分开").arg(unit_));
        // Points the user has typed are left alone, even when the range in the main window has
        // changed since.
        if (testPoints_->text().trimmed().isEmpty()) {
            fillDefaultTestPoints();
        }
    }
    QWidget::showEvent(event);
}

// The window cannot go while a run is on: the procedure and the line loan are locals of start(),
// which still uses this object. So the close is refused, the run is asked to end, and start()
// closes the window once everything is wound up.
void QtCalibrationWindow::closeEvent(QCloseEvent* event) {
    if (running()) {
        cancel();
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// Reads all the fields into a plan. Nothing comes back when an entry is unusable, and the user has
// then already been told why, so the caller just stops.
std::optional<CalibrationPlan> QtCalibrationWindow::plan() {
    const std::string& text = main_.window().form.txtStationID;
    const std::optional<double> number = fieldNumber(text);
    // The station is typed as text in the main window, so it is checked here: 12 passes, 12.5 and
    // letters do not. Only then is it compared with the permitted first and last numbers.
    const std::optional<std::uint8_t> station =
        number && integerPart(*number) == *number ? wholeAs<std::uint8_t>(*number) : std::nullopt;
    if (!station || *station < kFirstStation || *station > kAnyStation) {
        dialogs_.tell(this, kTitle, QStringLiteral("站号“%1”不是 1 到 250 的整数。").arg(qs(text)));
        return std::nullopt;
    }
    CalibrationPlan plan;
    plan.station = *station;
    plan.today = dayOf(QDate::currentDate());
    plan.gas = GasCylinder{spanGas_->value(), cylinder_->text().trimmed().toStdString(),
                           dayOf(expiry_->date())};
    plan.tolerancePercent = tolerance_->value();
    plan.zeroBandPercent = zeroBand_->value();
    plan.sensitivityLimits = {sensitivityLow_->value(), sensitivityHigh_->value()};
    plan.stepTimeout = std::chrono::seconds(stepWait_->value());
    // Widened to 64 bits before multiplying; 30 s becomes 30 000 ms.
    plan.stability.windowMs = std::int64_t(window_->value()) * 1000;
    plan.stability.slopePercentPerMinute = slope_->value();
    // A test that is switched off is not written to the plan at all, so the plan's default for it
    // stands, whatever its greyed field says.
    if (testPointsOn_->isChecked()) {
        const std::optional<std::vector<double>> points = testPoints();
        if (!points) {
            return std::nullopt;
        }
        plan.testPoints = *points;
    }
    if (repeatabilityOn_->isChecked()) {
        plan.repeatability = repeatability_->value();
    }
    if (zeroDriftOn_->isChecked()) {
        plan.zeroDrift = std::chrono::seconds(zeroDrift_->value());
    }
    return plan;
}

// The test points listed, or when none are, 20, 50 and 80 % of the range the
// main window shows; nothing, with the user told why, when neither will do.
std::optional<std::vector<double>> QtCalibrationWindow::testPoints() {
    // The defaults are written into the field itself, so typed and default points go through the
    // same parsing below and the user sees what will be used.
    if (testPoints_->text().trimmed().isEmpty() && !fillDefaultTestPoints()) {
        dialogs_.tell(this, kTitle,
                      QStringLiteral("量程未知：请先在主窗口读取一次，或填写测试点。"));
        return std::nullopt;
    }
    // Accepts Western and Chinese commas, the enumeration comma and any white space, in runs of
    // any length. Empty pieces are skipped, so "20, 50,,80" gives three points.
    static const QRegularExpression separators(QStringLiteral("[,，、\\s]+"));
    std::vector<double> points;
    for (const QString& entry : testPoints_->text().split(separators, Qt::SkipEmptyParts)) {
        const std::optional<double> point = fieldNumber(entry.toStdString());
        if (!point) {
            dialogs_.tell(this, kTitle, QStringLiteral("测试点“%1”不是数。").arg(entry));
            return std::nullopt;
        }
        points.push_back(*point);
    }
    return points;
}

// Returns false and leaves the field as it was when the main window shows no usable range. Points
// are joined by a comma and a space, which testPoints() can split again.
bool QtCalibrationWindow::fillDefaultTestPoints() {
    const std::optional<ShownRange> range = rangeShown(main_.window().form);
    if (!range) {
        return false;
    }
    QStringList points;
    for (double point : defaultTestPoints(*range)) {
        points << QString::number(point);
    }
    testPoints_->setText(points.join(QStringLiteral(", ")));
    return true;
}

// Switches the window between filling in and running. While a run is on it blocks the program's
// other windows, its inputs are locked so that they keep showing what the run was started with,
// and the run's own buttons come alive.
void QtCalibrationWindow::runAlone(bool alone) {
    // Modality takes effect when a window is shown: hide, set, show again.
    const QPoint at = pos();
    hide();
    setWindowModality(alone ? Qt::ApplicationModal : Qt::NonModal);
    show();
    move(at);
    for (QWidget* input :
         {static_cast<QWidget*>(spanGas_), static_cast<QWidget*>(cylinder_),
          static_cast<QWidget*>(expiry_), static_cast<QWidget*>(tolerance_),
          static_cast<QWidget*>(zeroBand_), static_cast<QWidget*>(sensitivityLow_),
          static_cast<QWidget*>(sensitivityHigh_), static_cast<QWidget*>(stepWait_),
          static_cast<QWidget*>(window_), static_cast<QWidget*>(slope_),
          static_cast<QWidget*>(testPointsOn_), static_cast<QWidget*>(repeatabilityOn_),
          static_cast<QWidget*>(zeroDriftOn_), static_cast<QWidget*>(reportFolder_),
          static_cast<QWidget*>(chooseReportFolder_), static_cast<QWidget*>(start_)}) {
        input->setEnabled(!alone);
    }
    // The inputs above simply follow the mode, but these depend on more: a report can be saved
    // only if a run is held, and a test's field opens only if its box is ticked. Enabling them all
    // would undo the switches.
    saveReport_->setEnabled(!alone && run_.has_value());
    testPoints_->setEnabled(!alone && testPointsOn_->isChecked());
    repeatability_->setEnabled(!alone && repeatabilityOn_->isChecked());
    zeroDrift_->setEnabled(!alone && zeroDriftOn_->isChecked());
    // The confirm button is left out on purpose of this list's rule: it is live only while a
    // question waits, which ask() and the answered signal look after.
    for (QPushButton* b : {cancel_, stable_, gasOn_}) {
        b->setEnabled(alone);
    }
}

void QtCalibrationWindow::start() {
    // Events are still handled while a run is on, so this can be entered a second time; the run in
    // progress is left alone.
    if (procedure_) {
        return;
    }
    if (!port_.portOpen()) {
        dialogs_.tell(this, kTitle, QStringLiteral("串口没有打开，请先打开串口。"));
        return;
    }
    // The plan is checked before the identity dialog opens, so nobody fills that in only to learn
    // that the station number is wrong.
    const std::optional<CalibrationPlan> wanted = plan();
    if (!wanted) {
        return;
    }
    // A history that cannot be opened does not stop the run. The result is kept because it is
    // needed three times: for the module's past in the dialog, for the notice in the summary and
    // for the recorder.
    const Result<HistoryStore*> history = history_.store();
    const std::optional<RunIdentity> identity = dialogs_.runIdentity(
        this, {memory_.operatorName, QString(), memory_.model, memory_.gas},
        [&history](const QString& serial) {
            return history ? pastOfModule(**history, serial)
                           : QStringLiteral("历史数据库无法使用：%1").arg(qs(history.error()));
        });
    if (!identity) {
        return;
    }
    // The serial number is not remembered, since it belongs to one module; the dialog starts with
    // it blank. The folder is read from its field, as the dialog knows nothing of it.
    memory_ = {identity->operatorName, identity->model, identity->gas,
               reportFolder_->text().trimmed()};
    rememberCalibration(memory_);

    // Everything of the previous run is cleared from here on and not earlier, so backing out of
    // the dialogs above leaves its results on show and its report still there to save.
    result_.reset();
    run_.reset();
    chart_->clear();
    chart_->setWindowMs(wanted->stability.windowMs);
    for (int row = 0; row < steps_->count(); ++row) {
        QListWidgetItem* item = steps_->item(row);
        // Writing the plain caption again also takes away an arrow left by markStep().
        item->setText(qs(stepCaption(kSteps[row])));
        // A step the plan leaves out is shown greyed.
        item->setFlags(planHas(*wanted, kSteps[row]) ? item->flags() | Qt::ItemIsEnabled
                                                     : item->flags() & ~Qt::ItemIsEnabled);
    }
    for (int row = 0; row < int(kParameterCount); ++row) {
        for (int column = AsFoundColumn; column < kColumns; ++column) {
            // Setting a null item deletes the old one and leaves the cell empty.
            proposal_->setItem(row, column, nullptr);
        }
    }
    times_->clear();
    checks_->setRowCount(0);
    summary_->clear();
    openEventFile();
    // The run goes on without the history, and its report can still be saved.
    std::optional<UnavailableHistory> unavailable;
    if (!history) {
        unavailable.emplace(history.error());
        summary_->setText(
            QStringLiteral("历史数据库无法使用，这次运行只留在内存中，结束后仍可保存报告：%1")
                .arg(qs(history.error())));
    }
    // Declared outside the block below because keepRun() reads it after the procedure is gone.
    // What it records into, the history or the substitute above, is declared earlier still and so
    // outlives it.
    RunRecorder recorder(history ? **history : *unavailable);

    // Has to come before the procedure starts, as it enables the cancel and marking buttons and
    // locks the inputs.
    runAlone(true);
    {
        // The block ends the loan before the results are dealt with. Locals go in reverse order:
        // first the keeper, then the procedure it watches, and last the loan whose client the
        // procedure talks through. Keep the declarations in this order.
        LineLoan loan(main_, port_, record_, clock_,
                      QStringLiteral("正在标定站 %1…").arg(wanted->station), this,
                      LoanHands::Borrower);
        CalibrationProcedure procedure(
            loan.client(), clock_, [] { return std::chrono::system_clock::now(); }, operator_);
        CalibrationRunKeeper keeper(procedure, recorder, calibrationRunHeader(port_, *identity));
        // The keeper comes first, so an event is part of the run before it is written to the file
        // or shown. Capturing it by reference is sound because the keeper lives until the end of
        // this block, past the last event of run().
        procedure.setOnEvent([this, &keeper](const ProcedureEvent& event) {
            keeper.take(event);
            recordEvent(event);
            showProcedureEvent(event);
        });
        // Set only around run(), since it points to a local. This is how the buttons, cancel() and
        // the slope limit in showReading() reach the procedure; left set, it would dangle after
        // the block.
        procedure_ = &procedure;
        result_ = procedure.run(*wanted);
        procedure_ = nullptr;
    }
    events_.close();
    // Before runAlone(false), which enables the report button only if run_ is filled, and before
    // showResult(), which prints the note composed here.
    keepRun(recorder);
    runAlone(false);
    showResult(*result_);
    // Carries out the close that closeEvent() put off. The flag is cleared first so that it does
    // not close the window after a later run.
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        close();
    }
    emit runEnded();
}

// Takes a copy of the run, because the recorder ends with start(), and notes whether the history
// took all of it. Both must be set before the report is written: reportRun() chooses its source by
// them.
void QtCalibrationWindow::keepRun(const RunRecorder& recorder) {
    run_ = recorder.run();
    runStored_ = !recorder.storeFailure();
    historyNote_ = runStored_ ? QStringLiteral("已保存到历史记录（运行 %1）。").arg(run_->number)
                              : QStringLiteral("未能保存到历史记录：%1。报告仍可保存。")
                                    .arg(qs(*recorder.storeFailure()));
    // An empty folder field means that reports are not saved automatically. A report that fails to
    // save only adds a line to the note; the run and its place in the history are not affected.
    if (!memory_.reportFolder.isEmpty()) {
        const QString path = reportPathIn(memory_.reportFolder, run_->serial, run_->startedUtc);
        const Result<void> saved = writeReport(reportRun(), path);
        historyNote_ += saved ? QStringLiteral("\n报告已保存：%1").arg(path)
                              : QStringLiteral("\n报告未能自动保存：%1").arg(qs(saved.error()));
    }
    // Announced only for a run the history holds, so a listener can count on finding it there.
    if (runStored_) {
        emit runKept();
    }
}

// From the history, as the history window makes it again later; from the
// run held here when the history did not take it all, or cannot be read now:
// the same run, and its report is not to be lost with the history.
Run QtCalibrationWindow::reportRun() {
    // run_ must hold a run, as the last line uses it unchecked: keepRun() fills it just before
    // calling, and saveReportAs() returns early without one. Each failure on the way to the stored
    // run falls through to the copy held here.
    if (runStored_) {
        if (const Result<HistoryStore*> history = history_.store(); history) {
            if (Result<Run> stored = (*history)->loadRun(run_->number); stored) {
                return std::move(stored.value());
            }
        }
    }
    return *run_;
}

void QtCalibrationWindow::saveReportAs() {
    if (!run_) {
        return;
    }
    QString path =
        dialogs_.saveFileName(this, QStringLiteral("保存报告"), QStringLiteral("PDF (*.pdf)"));
    // An empty name means the dialog was dismissed, which is no error and gets no message.
    if (path.isEmpty()) {
        return;
    }
    // Compared without regard to case: "a.PDF" stays as it is, "a" becomes "a.pdf" and "a.txt"
    // becomes "a.txt.pdf".
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".pdf");
    }
    if (const Result<void> saved = writeReport(reportRun(), path); !saved) {
        dialogs_.tell(this, kTitle, qs(saved.error()));
    }
}

void QtCalibrationWindow::chooseReportFolder() {
    const QString folder = dialogs_.folderName(this, QStringLiteral("报告文件夹"));
    if (folder.isEmpty()) {
        return;
    }
    // Setting the text from code does not send editingFinished, so the new folder has to be
    // remembered explicitly.
    reportFolder_->setText(folder);
    rememberReportFolder();
}

// Stores the whole memory, not just the folder; the other entries are those recalled at the start
// or taken from the latest run's identity.
void QtCalibrationWindow::rememberReportFolder() {
    memory_.reportFolder = reportFolder_->text().trimmed();
    rememberCalibration(memory_);
}

void QtCalibrationWindow::showSharing(int runs, const QString& failure) {
    // A failure takes precedence, even if some runs were sent before it. With no failure and
    // nothing sent the line is cleared, so an old message does not linger.
    if (!failure.isEmpty()) {
        sharing_->setText(
            QStringLiteral(
                "未能发送到共享历史数据库：%1。运行保存在本机，下次运行结束或程序启动时再发送。")
                .arg(failure));
    } else if (runs > 0) {
        sharing_->setText(QStringLiteral("已发送到共享历史数据库：%1 次运行。").arg(runs));
    } else {
        sharing_->clear();
    }
}

// Only while the user records the line: the run's events are part of that
// record, in a file of their own since their columns are not the line's.
void QtCalibrationWindow::openEventFile() {
    // Cleared before the early return, or a failure from an earlier run would turn up in this
    // run's summary.
    eventsFailed_.clear();
    if (!record_.recording()) {
        return;
    }
    const std::string path = besideRecordFile(record_.recordingPath(), "calibration");
    if (const Result<void> opened = events_.open(path, procedureCsvHeader()); !opened) {
        // The run matters more than its record: it goes on, and the user knows.
        eventsFailed_ = opened.error();
        dialogs_.tell(this, kTitle, qs(opened.error()));
    }
}

void QtCalibrationWindow::recordEvent(const ProcedureEvent& event) {
    // Closed either because the line is not being recorded or because opening or writing failed
    // earlier. In the latter case the first error is kept, as nothing is tried after it.
    if (!events_.isOpen()) {
        return;
    }
    if (const Result<void> written = events_.write(procedureCsvRow(event)); !written) {
        // The file closed itself; the summary says so once the run is over.
        eventsFailed_ = written.error();
    }
}

// Serves both the cancel button and closing the window. The waiting question is looked at first
// because a run that waits for an answer has to get one; if there is neither a question nor a run,
// nothing happens.
void QtCalibrationWindow::cancel() {
    // A question waiting is answered no, which ends the run its own way (a
    // failed check then puts the values found back rather than cancelling).
    if (operator_.waiting()) {
        operator_.answer(false);
    } else if (procedure_) {
        procedure_->cancel();
    }
}

// The common end of the three kinds of question. It enables only the yes button; the no is the
// cancel button, which runAlone() has enabled for the length of the run.
void QtCalibrationWindow::ask(const QString& text, const QString& yesCaption) {
    instruction_->setText(text);
    confirm_->setText(yesCaption);
    confirm_->setEnabled(true);
}

void QtCalibrationWindow::showInstruction(const Instruction& instruction) {
    QString text = qs(instruction.text);
    // Zero gas needs no figure. For other gases the concentration is added with two decimals and
    // the unit, such as 50.00, so the user can compare it with the cylinder.
    if (!instruction.zeroGas) {
        text += QStringLiteral("（%1 %2）").arg(instruction.concentration, 0, 'f', 2).arg(unit_);
    }
    ask(text + QStringLiteral("。准备好后按“确认”。"), QStringLiteral("确认"));
}

void QtCalibrationWindow::showProposal(const Proposal& proposal) {
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        const auto row = int(i);
        proposal_->setItem(row, AsFoundColumn,
                           new QTableWidgetItem(QString::number(proposal.asFound[i])));
        auto* proposed = new QTableWidgetItem(QString::number(proposal.proposed[i]));
        // Bold marks the values that confirming would change; an unchanged value stays plain.
        if (proposal.proposed[i] != proposal.asFound[i]) {
            QFont bold = proposed->font();
            bold.setBold(true);
            proposed->setFont(bold);
        }
        proposal_->setItem(row, ProposedColumn, proposed);
    }
    // The voltage comes in tenths of a millivolt, so 12 340 is shown as 1234.0 mV.
    proposal_->resizeColumnsToContents();
    ask(QStringLiteral("%1：稳定电压 %2 mV。按“确认”写入建议值，按“取消”不写入并结束。")
            .arg(qs(stepCaption(proposal.step)))
            .arg(proposal.voltage / 10, 0, 'f', 1),
        QStringLiteral("确认"));
}

// Here yes means keeping values that failed, so the button says so instead of the usual caption.
// The cancel button answers no, which puts the old values back.
void QtCalibrationWindow::showCheckFailed(const QString& why) {
    ask(QStringLiteral("检验未通过：%1。按“取消”恢复原值；确要保留新值，按“保留新值”。").arg(why),
        QStringLiteral("保留新值"));
}

// Rewrites every row, which removes the arrow from the step before without having to remember
// which it was. A step that is not in the list, such as Done, leaves no arrow at all.
void QtCalibrationWindow::markStep(ProcedureStep step) {
    for (int row = 0; row < steps_->count(); ++row) {
        QString text = qs(stepCaption(kSteps[row]));
        if (kSteps[row] == step) {
            text = QStringLiteral("▶ ") + text;
        }
        steps_->item(row)->setText(text);
    }
}

void QtCalibrationWindow::showProcedureEvent(const ProcedureEvent& event) {
    switch (event.kind) {
        case EventKind::StepStarted:
            markStep(event.step);
            instruction_->setText(qs(stepCaption(event.step)) + QStringLiteral("…"));
            break;
        case EventKind::GasOn:
            instruction_->setText(QStringLiteral("%1：已通气（%2），等待读数稳定。")
                                      .arg(qs(stepCaption(event.step)), qs(event.detail)));
            break;
        case EventKind::Reading:
            showReading(event);
            break;
        case EventKind::Stable:
            instruction_->setText(
                QStringLiteral("%1：读数已稳定。").arg(qs(stepCaption(event.step))));
            break;
        case EventKind::Written:
            // Filled from what the event reports after the write, not from the proposal, so a
            // difference between the two columns can be seen.
            if (event.after) {
                for (std::size_t i = 0; i < kParameterCount; ++i) {
                    proposal_->setItem(int(i), ReadBackColumn,
                                       new QTableWidgetItem(QString::number((*event.after)[i])));
                }
            }
            break;
        case EventKind::Checked:
            showCheckPoint(event);
            break;
        // Neither needs anything here: a proposal arrives through operator_ together with its
        // question, and the end is shown by showResult() once run() has returned.
        case EventKind::Proposed:
        case EventKind::Finished:
            break;
    }
}

// A row of the check results: the check after the writes, the check back in
// zero gas after a span, or a test point.
void QtCalibrationWindow::showCheckPoint(const ProcedureEvent& event) {
    if (!event.check) {
        return;
    }
    const CheckPoint& point = *event.check;
    const QString what = event.step == ProcedureStep::TestPoints ? QStringLiteral("测试点")
                         : event.step == ProcedureStep::Recovery ? QStringLiteral("回零检验")
                                                                 : QStringLiteral("检验");
    // Rows are appended in the order the checks happen and stay until the next start().
    const int row = checks_->rowCount();
    checks_->insertRow(row);
    // The order follows the header labels of checks_. An error above zero gets a plus sign, since
    // a negative one brings its own sign: +0.40 against -0.40.
    const QString cells[kCheckColumns] = {
        what,
        shown(point.applied),
        shown(point.read),
        (point.error > 0 ? QStringLiteral("+") : QString()) + shown(point.error),
        shown(point.limit),
        point.passed ? QStringLiteral("合格") : QStringLiteral("不合格")};
    for (int column = 0; column < kCheckColumns; ++column) {
        checks_->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    checks_->resizeColumnsToContents();
}

void QtCalibrationWindow::showReading(const ProcedureEvent& event) {
    // A reading without a concentration leaves both the chart and the text as they were, so the
    // last good figure stays on show.
    if (!event.concentration) {
        return;
    }
    chart_->add(event.ms, *event.concentration);
    QString text = QStringLiteral("读数 %1 %2    电压 %3 mV")
                       .arg(*event.concentration, 0, 'f', 2)
                       .arg(unit_)
                       .arg(event.voltage.value_or(0) / 10, 0, 'f', 1);
    // No slope is shown until the event carries one. The limit is asked of the running procedure,
    // as it is given in the unit's own scale there while the window's field holds a percentage of
    // the range.
    if (event.slopePerMinute) {
        text +=
            QStringLiteral("    斜率 %1 %2/分").arg(*event.slopePerMinute, 0, 'f', 3).arg(unit_);
        if (const auto limit = procedure_ ? procedure_->slopeLimit() : std::nullopt) {
            text += QStringLiteral("（限 ±%1）").arg(*limit, 0, 'f', 3);
        }
    }
    reading_->setText(text);
}

// Puts the summary together from the result, then from the notes gathered on the way.
// eventsFailed_ and historyNote_ must be final by now, as nothing adds to the text later.
void QtCalibrationWindow::showResult(const RunResult& result) {
    // Done is not among the listed steps, so this only takes the arrow away.
    markStep(ProcedureStep::Done);
    times_->setText(QStringLiteral("T50 %1    T90 %2    T10 %3%4")
                        .arg(seconds(result.t50Ms), seconds(result.t90Ms), seconds(result.t10Ms),
                             result.responseNote.empty()
                                 ? QString()
                                 : QStringLiteral("（%1）").arg(qs(result.responseNote))));
    QString text = QStringLiteral("结果：%1").arg(verdictText(result.verdict));
    if (!result.reason.empty()) {
        text += QStringLiteral("（%1）").arg(qs(result.reason));
    }
    // Said only when both sets are known. Comparing them tells what the module holds now, whatever
    // the verdict: a run that wrote values and put them back counts as unchanged.
    if (result.asLeft && result.asFound) {
        text += *result.asLeft == *result.asFound ? QStringLiteral("。模块保持原值。")
                                                  : QStringLiteral("。模块已写入新值。");
    }
    if (result.keptFailed) {
        text += QStringLiteral("新值未通过检验，按用户选择保留。");
    }
    if (const auto& r = result.repeatability) {
        text += QStringLiteral("\n重复性：%1 次，平均 %2 %3，相对标准偏差 %4 %。")
                    .arg(r->readings.size())
                    .arg(shown(r->mean), unit_)
                    .arg(r->relativeStdDevPercent, 0, 'f', 2);
    }
    if (const auto& d = result.zeroDrift) {
        // The first call fills %1, and the next fills %2, %3 and both places of %4 with the unit,
        // which leaves %5 for the drift. Over 600 000 ms from 0.10 to 0.35 the text gives 600 s
        // and +0.25.
        text += QStringLiteral("\n零点漂移：%1 s 内 %2 → %3 %4，漂移 %5 %4。")
                    .arg(double(d->overMs) / 1000, 0, 'f', 0)
                    .arg(shown(d->start), shown(d->end), unit_)
                    .arg((d->drift > 0 ? QStringLiteral("+") : QString()) + shown(d->drift));
    }
    if (!eventsFailed_.empty()) {
        text += QStringLiteral("\n标定事件未能全部记录：%1").arg(qs(eventsFailed_));
    }
    if (!historyNote_.isEmpty()) {
        text += QLatin1Char('\n') + historyNote_;
    }
    // Replaces the notice start() may have put here about an unusable history; historyNote_ says
    // what became of the run instead.
    summary_->setText(text);
    instruction_->setText(QStringLiteral("标定结束。"));
}
