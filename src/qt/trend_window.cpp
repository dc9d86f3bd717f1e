/*
 * Shows a LineRecord's trend, link statistics, response-time marks and recording state in a window
 * of its own, and turns its buttons into calls on that record. The widgets exist only from the
 * first show on, so code that can run earlier tests chart_ first. After a main window handler, the
 * hook set in follow() tells the record, then handlerEnded() starts a one-second timer whose
 * timeout redraws everything. Clicks, a resize and a show redraw at once. pausedAtMs_ freezes only
 * the chart's right edge; the record goes on hearing the main window.
 */
#include "qt/trend_window.h"

#include <QChart>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <variant>

#include "qt/main_window.h"
#include "qt/trend_chart_view.h"

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The spans the chart offers, in milliseconds; 0 is the whole run.
struct Span {
    const char* name;
    std::int64_t ms;
};
// The order here is the order in the combo box: build() adds one item per entry, and
// refreshChart() uses the current index to look the span up again. The first entry is the one
// selected at the start.
constexpr Span kSpans[] = {
    {"1 分钟", 60'000},
    {"10 分钟", 600'000},
    {"1 小时", 3'600'000},
    {"全部", 0},
};

// Takes microseconds and keeps one decimal: 12'345 gives "12.3".
QString milliseconds(std::int64_t us) {
    return QString::number(double(us) / 1000.0, 'f', 1);
}

// Three decimals keep the full millisecond: 8'250 gives "8.250".
QString seconds(std::int64_t ms) {
    return QString::number(double(ms) / 1000.0, 'f', 3);
}

QString clockTime(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
}

// A value axis that shows the points with some room above and below. The
// range stays while the points fill at least half of it: every new range
// makes Qt Charts lay out all the axis labels anew, which was most of the
// cost of a redraw while polling.
void fitAxis(QValueAxis* axis, const std::vector<TrendSeries::Point>& points) {
    // Without points the axis keeps its last range; the iterators found below would be end(),
    // which must not be dereferenced.
    if (points.empty()) {
        return;
    }
    const auto [low, high] =
        std::minmax_element(points.begin(), points.end(),
                            [](const auto& a, const auto& b) { return a.value < b.value; });
    const double spread = high->value - low->value;
    const double shown = axis->max() - axis->min();
    // On an axis from 0 to 10, points from 2 to 8 leave the range alone (6 * 2 >= 10), while
    // points from 4 to 7 fill too little of it (3 * 2 < 10) and give 3.7 to 7.3. A point outside
    // the axis always brings a new range.
    if (low->value >= axis->min() && high->value <= axis->max() && spread * 2 >= shown) {
        return;
    }
    double margin = spread * 0.1;
    // Equal points have no spread and would give an axis of no height. The margin is then 5 % of
    // the value, but at least 1: a steady 200 gives 190 to 210, a steady 5 gives 4 to 6.
    if (margin == 0) {
        margin = std::max(1.0, std::abs(low->value) * 0.05);
    }
    axis->setRange(low->value - margin, high->value + margin);
}

// The x values are milliseconds since the epoch, as QDateTimeAxis expects them; a double holds
// such numbers exactly.
QList<QPointF> chartPoints(const std::vector<TrendSeries::Point>& points) {
    QList<QPointF> xy;
    xy.reserve(qsizetype(points.size()));
    for (const TrendSeries::Point& p : points) {
        xy.append(QPointF(double(p.ms), p.value));
    }
    return xy;
}

}  // namespace

// Qt::Window makes this a window of its own even when it has a parent. The record is held by
// reference and must outlive the window, whose destructor still calls it.
QtTrendWindow::QtTrendWindow(LineRecord& record, QWidget* parent)
    : QWidget(parent, Qt::Window), record_(record) {
    setObjectName(QStringLiteral("frmTrend"));
    setWindowTitle(QStringLiteral("趋势与记录"));
    // Single shot, so nothing is redrawn while the main window is idle; handlerEnded() starts it
    // again when there may be something new.
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(1000);
    connect(&refreshTimer_, &QTimer::timeout, this, &QtTrendWindow::refresh);
    record_.setOnRecordingFailed([this](const std::string& why) {
        // Told from inside a handler of the main window: the box waits until
        // that handler has ended, and does not hold the window up.
        const QString text = qs(why);
        // The text is copied because `why` is only a reference and the call comes later. With
        // `this` as context, Qt drops the call if the window is gone by then.
        QTimer::singleShot(0, this, [this, text] { recordingFailed(text); });
    });
}

QtTrendWindow::~QtTrendWindow() {
    // The record may outlive the window; it must not call back into it.
    record_.setOnRecordingFailed(nullptr);
}

// Runs once, from setVisible(), which takes a non-null chart_ as the sign that the contents exist.
// Texts that depend on the record are left out here and filled in by the refresh methods.
void QtTrendWindow::build() {
    auto* layout = new QVBoxLayout(this);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("时间范围"), this));
    span_ = new QComboBox(this);
    span_->setObjectName(QStringLiteral("span"));
    for (const Span& s : kSpans) {
        span_->addItem(QString::fromUtf8(s.name));
    }
    // Connected after the items are in, because adding the first one already changes the current
    // index.
    connect(span_, &QComboBox::currentIndexChanged, this, &QtTrendWindow::refresh);
    bar->addWidget(span_);
    pause_ = new QPushButton(QStringLiteral("暂停"), this);
    pause_->setObjectName(QStringLiteral("pause"));
    connect(pause_, &QPushButton::clicked, this, &QtTrendWindow::togglePause);
    bar->addWidget(pause_);
    bar->addStretch();
    layout->addLayout(bar);

    chart_ = new QChart;
    chart_->legend()->setAlignment(Qt::AlignTop);
    // The concentration gets its name in refreshChart(), since that name carries the record's
    // unit.
    concentration_ = new QLineSeries(chart_);
    voltage_ = new QLineSeries(chart_);
    voltage_->setName(QStringLiteral("电压值"));
    chart_->addSeries(concentration_);
    chart_->addSeries(voltage_);
    timeAxis_ = new QDateTimeAxis(chart_);
    timeAxis_->setFormat(QStringLiteral("HH:mm:ss"));
    // Seven ticks make six intervals, so the one-minute span has a label every 10 s.
    timeAxis_->setTickCount(7);
    concentrationAxis_ = new QValueAxis(chart_);
    voltageAxis_ = new QValueAxis(chart_);
    voltageAxis_->setTitleText(QStringLiteral("电压值"));
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(concentrationAxis_, Qt::AlignLeft);
    chart_->addAxis(voltageAxis_, Qt::AlignRight);
    // A series can be attached only to an axis when both are already in the chart. The two lines
    // share the time axis but have a value axis each, so neither scale flattens the other.
    concentration_->attachAxis(timeAxis_);
    concentration_->attachAxis(concentrationAxis_);
    voltage_->attachAxis(timeAxis_);
    voltage_->attachAxis(voltageAxis_);
    chartView_ = new QtTrendChartView(chart_, concentration_, voltage_, this);
    chartView_->setMinimumSize(640, 320);
    layout->addWidget(chartView_, 1);

    auto* below = new QHBoxLayout;
    auto* link = new QGroupBox(QStringLiteral("通讯统计"), this);
    auto* figures = new QFormLayout(link);
    // Adds one captioned row and returns its value label, which refreshStatistics() fills.
    auto figure = [&](const char* name, const QString& label) {
        auto* value = new QLabel(link);
        value->setObjectName(QString::fromLatin1(name));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        figures->addRow(label, value);
        return value;
    };
    sent_ = figure("sent", QStringLiteral("已发请求"));
    decoded_ = figure("decoded", QStringLiteral("成功解码"));
    refused_ = figure("refused", QStringLiteral("拒收应答"));
    unanswered_ = figure("unanswered", QStringLiteral("无应答"));
    successRate_ = figure("successRate", QStringLiteral("成功率"));
    roundTrip_ = figure("roundTrip", QStringLiteral("往返时间(ms) 最近/最小/平均/最大"));
    points_ = figure("points", QStringLiteral("趋势点数"));
    below->addWidget(link, 1);

    auto* right = new QVBoxLayout;
    auto* response = new QGroupBox(QStringLiteral("响应时间"), this);
    auto* responseLayout = new QVBoxLayout(response);
    auto* marks = new QHBoxLayout;
    gasApplied_ = new QPushButton(QStringLiteral("通气"), response);
    gasApplied_->setObjectName(QStringLiteral("gasApplied"));
    settled_ = new QPushButton(QStringLiteral("稳定"), response);
    settled_->setObjectName(QStringLiteral("settled"));
    // Both marks refresh at once instead of waiting for the timer, because the record's mark
    // decides the text shown and whether the second button can be clicked.
    connect(gasApplied_, &QPushButton::clicked, this, [this] {
        record_.markGasApplied();
        refresh();
    });
    connect(settled_, &QPushButton::clicked, this, [this] {
        record_.markSettled();
        refresh();
    });
    marks->addWidget(gasApplied_);
    marks->addWidget(settled_);
    responseLayout->addLayout(marks);
    response_ = new QLabel(response);
    response_->setObjectName(QStringLiteral("response"));
    response_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    responseLayout->addWidget(response_);
    right->addWidget(response);

    auto* file = new QGroupBox(QStringLiteral("记录"), this);
    auto* fileLayout = new QVBoxLayout(file);
    recordButton_ = new QPushButton(file);
    recordButton_->setObjectName(QStringLiteral("record"));
    connect(recordButton_, &QPushButton::clicked, this, &QtTrendWindow::toggleRecording);
    fileLayout->addWidget(recordButton_);
    recordPath_ = new QLabel(file);
    recordPath_->setObjectName(QStringLiteral("recordPath"));
    recordPath_->setWordWrap(true);
    recordPath_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fileLayout->addWidget(recordPath_);
    right->addWidget(file);
    right->addStretch();
    below->addLayout(right, 1);
    layout->addLayout(below);
}

void QtTrendWindow::follow(QtMainWindow& main) {
    main.setAfterHandler([this](const Window& w) {
        // The record hears the handler whether or not the window is open, so the first show
        // already has the trend from before it. It comes first so that a redraw finds the new
        // state.
        record_.handlerEnded(w);
        handlerEnded();
    });
    // A right click on the window's background (or on a caption, which
    // leaves it to the background); the fields keep their own menus.
    main.setContextMenuPolicy(Qt::CustomContextMenu);
    auto* menu = new QMenu(&main);
    menu->setObjectName(QStringLiteral("trendMenu"));
    QAction* openAction = menu->addAction(QStringLiteral("趋势与记录"), this, &QtTrendWindow::open);
    openAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    // The position arrives in the main window's coordinates, while popup() wants global ones.
    // Unlike exec(), popup() returns at once.
    connect(&main, &QWidget::customContextMenuRequested, menu,
            [menu, &main](const QPoint& at) { menu->popup(main.mapToGlobal(at)); });
    // Belongs to the main window, so the key works there without opening the menu.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), &main);
    connect(shortcut, &QShortcut::activated, this, &QtTrendWindow::open);
}

// show() does nothing for a window that is already open but covered; the other two calls bring it
// to the front.
void QtTrendWindow::open() {
    show();
    raise();
    activateWindow();
}

// A running timer is left alone: restarting it for each handler would push the redraw back for
// ever while handlers come less than a second apart. A hidden window needs no timer, as
// showEvent() draws it afresh.
void QtTrendWindow::handlerEnded() {
    if (isVisible() && !refreshTimer_.isActive()) {
        refreshTimer_.start();
    }
}

void QtTrendWindow::setVisible(bool visible) {
    // Must come before the base call, which sends the show event and with it the first refresh().
    if (visible && !chart_) {
        build();
    }
    QWidget::setVisible(visible);
}

void QtTrendWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

// The plot's width decides how many columns refreshChart() asks for, so a new size needs the
// points read again. A resize before the first show ends at the chart_ test there.
void QtTrendWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshChart();
}

void QtTrendWindow::refresh() {
    if (!chart_) {
        return;  // not shown yet: the first show draws it all
    }
    refreshChart();
    refreshStatistics();
    refreshMarks();
    refreshRecording();
}

void QtTrendWindow::refreshChart() {
    if (!chart_) {
        return;
    }
    concentration_->setName(QStringLiteral("浓度 (%1)").arg(qs(record_.unit())));
    concentrationAxis_->setTitleText(concentration_->name());
    const TrendSeries& trend = record_.trend();
    // currentIndex() is -1 when nothing is selected; that falls back to the first span.
    const std::int64_t spanMs = kSpans[std::max(0, span_->currentIndex())].ms;
    // While paused, the end stays at the moment of the pause, so choosing another span looks back
    // from that same moment.
    const std::int64_t end = pausedAtMs_ ? *pausedAtMs_ : record_.nowMs();
    std::int64_t begin = end - spanMs;
    if (spanMs == 0) {
        // The whole run starts at its first point but covers at least one second, so the axis
        // never shrinks to nothing: a first point 300 ms old still gives begin = end - 1000.
        // Without points, the last minute is shown.
        begin = trend.size() > 0 ? std::min(trend.firstMs(), end - 1000) : end - 60'000;
    }
    // One column per pixel of the plot, and at least one, since the plot may have no width before
    // it is laid out.
    const int columns = std::max(1, int(chart_->plotArea().width()));
    const TrendSeries::View view = trend.view(begin, end + 1, columns);
    chartView_->setLines(chartPoints(view.concentration), chartPoints(view.voltage));
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(begin), QDateTime::fromMSecsSinceEpoch(end));
    // Each value axis is fitted to the points in view, not to the whole trend, so an old peak
    // stops counting once it has left the span.
    fitAxis(concentrationAxis_, view.concentration);
    fitAxis(voltageAxis_, view.voltage);
}

namespace {

// The refused replies and, after them, why: only the reasons that occurred.
QString refusedText(const LinkStatistics& s) {
    // The table's order is the order in the text.
    const std::pair<ReplyVerdict, const char16_t*> reasons[] = {
        {ReplyVerdict::Incomplete, u"残缺"},          {ReplyVerdict::BadCrc, u"校验错"},
        {ReplyVerdict::Exception, u"异常应答"},       {ReplyVerdict::OtherStation, u"他站应答"},
        {ReplyVerdict::OtherFunction, u"功能码不符"},
    };
    QStringList parts;
    for (const auto& [verdict, caption] : reasons) {
        if (const std::uint64_t count = s.refusedAs(verdict)) {
            parts << QStringLiteral("%1 %2").arg(QString::fromUtf16(caption)).arg(count);
        }
    }
    if (s.unasked() != 0) {
        parts << QStringLiteral("未请求 %1").arg(s.unasked());
    }
    // With five refused, two of them BadCrc and three Exception, the text is "5 (校验错 2, 异常应答 3)";
    // without any reason to list, it is the bare total.
    const QString total = QString::number(s.refused());
    return parts.isEmpty()
               ? total
               : total + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

}  // namespace

// Needs the labels from build(); refresh(), its only caller, has tested for them.
void QtTrendWindow::refreshStatistics() {
    const LinkStatistics& s = record_.statistics();
    sent_->setText(QString::number(s.sent()));
    decoded_->setText(QString::number(s.decoded()));
    refused_->setText(refusedText(s));
    unanswered_->setText(QString::number(s.unanswered()));
    // The rate is a fraction: 0.987 is shown as "98.7 %". No value gives a dash, which keeps "not
    // known yet" apart from 0 %.
    const std::optional<double> rate = s.successRate();
    successRate_->setText(rate ? QString::number(*rate * 100, 'f', 1) + QStringLiteral(" %")
                               : QStringLiteral("—"));
    if (const auto trip = s.roundTrip()) {
        // The order must match the caption given in build(): last, least, mean, greatest.
        roundTrip_->setText(QStringLiteral("%1 / %2 / %3 / %4")
                                .arg(milliseconds(trip->lastUs), milliseconds(trip->minUs),
                                     milliseconds(trip->meanUs), milliseconds(trip->maxUs)));
    } else {
        roundTrip_->setText(QStringLiteral("—"));
    }
    points_->setText(QStringLiteral("%1（%2 MB）")
                         .arg(record_.trend().size())
                         .arg(double(record_.trend().bytesUsed()) / 1e6, 0, 'f', 1));
}

void QtTrendWindow::refreshMarks() {
    settled_->setEnabled(record_.gasAppliedMs().has_value());
    // A standing gas mark comes before the last result, so a new measurement hides the figures of
    // the one before it.
    if (const auto since = record_.gasAppliedMs()) {
        response_->setText(QStringLiteral("通气于 %1，等待稳定").arg(clockTime(*since)));
        return;
    }
    const auto& last = record_.lastResponse();
    // Empty means no result yet; otherwise it holds either the times or the reason there are none,
    // and get_if() returns null for the latter.
    if (!last) {
        response_->setText(QStringLiteral("先按“通气”，读数稳定后按“稳定”"));
    } else if (const auto* times = std::get_if<ResponseTimes>(&*last)) {
        response_->setText(QStringLiteral("T50 = %1 s，T90 = %2 s")
                               .arg(seconds(times->t50Ms), seconds(times->t90Ms)));
    } else {
        response_->setText(
            QStringLiteral("无法计算：%1").arg(qs(std::get<NoResponseTimes>(*last).reason)));
    }
}

void QtTrendWindow::refreshRecording() {
    // startRecording() is public and a failure can be reported before the first show, when there
    // is no button or label to update.
    if (!chart_) {
        return;
    }
    if (record_.recording()) {
        recordButton_->setText(QStringLiteral("停止记录"));
        recordPath_->setText(QStringLiteral("正在写入：%1").arg(qs(record_.recordingPath())));
    } else {
        recordButton_->setText(QStringLiteral("开始记录…"));
        recordPath_->setText(recordingStopped_.isEmpty()
                                 ? QStringLiteral("没有记录")
                                 : QStringLiteral("记录已停止：%1").arg(recordingStopped_));
    }
}

void QtTrendWindow::toggleRecording() {
    if (record_.recording()) {
        record_.stopRecording();
        // The user stopped it, so the label must not go on showing the reason of an earlier
        // failure.
        recordingStopped_.clear();
        refreshRecording();
        return;
    }
    // Appending to an existing record is what the user wants, so no
    // question about replacing it.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("开始记录"), QString(),
                                                      QStringLiteral("CSV 文件 (*.csv)"), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    // An empty path means that the dialog was cancelled.
    if (!path.isEmpty()) {
        startRecording(path);
    }
}

bool QtTrendWindow::startRecording(const QString& path) {
    const Result<void> started = record_.startRecording(path.toStdString());
    if (!started) {
        // A file that cannot be opened is reported the same way as a recording that fails later
        // on.
        recordingFailed(qs(started.error()));
        return false;
    }
    recordingStopped_.clear();
    refreshRecording();
    return true;
}

void QtTrendWindow::recordingFailed(const QString& why) {
    // Kept after the box is closed: the label shows it until the next successful start or a stop
    // by the user.
    recordingStopped_ = why;
    refreshRecording();
    // Not modal: polling goes on while the user reads it.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("趋势与记录"),
                                why + QStringLiteral("\n记录已停止。"), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("recordingFailed"));
    // No member points to the box, so it deletes itself when closed; a further failure opens
    // another one.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

// Only the chart stops; the timer goes on refreshing the figures. Resuming drops the stored time,
// and the chart jumps to the present.
void QtTrendWindow::togglePause() {
    if (pausedAtMs_) {
        pausedAtMs_.reset();
        pause_->setText(QStringLiteral("暂停"));
    } else {
        pausedAtMs_ = record_.nowMs();
        pause_->setText(QStringLiteral("继续"));
    }
    refreshChart();
}
