/*
 * Shows two readings against one time axis, each with a value axis of its own. A new span, a
 * pause, a resize or a call from the owner leads to refresh(), which works out the stretch of time
 * to show, asks the record's trend for a view of it sized to the plot's width, hands the points to
 * the chart view and then fits the axes. The series hold no points here; they supply the legend
 * entries, the pens and the axes.
 */
#include "qt/trend/trend_chart.h"

#include <QChart>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

#include "qt/trend/axis_fit.h"
#include "qt/trend/trend_chart_view.h"

namespace {

// The spans the chart offers, in milliseconds; 0 is the whole run.
struct Span {
    const char* name;
    std::int64_t ms;
};
// The combo box is filled in this order and refresh() looks the span up by the box's index, so an
// entry's place here is also its place in the list.
constexpr Span kSpans[] = {
    {"1 分钟", 60'000},
    {"10 分钟", 600'000},
    {"1 小时", 3'600'000},
    {"全部", 0},
};

// The axis fitted to the points' values.
void fitAxisTo(QValueAxis* axis, const std::vector<TrendSeries::Point>& points) {
    // With no points there is no lowest or highest to read, so the axis keeps the range it had.
    if (points.empty()) {
        return;
    }
    const auto [low, high] =
        std::minmax_element(points.begin(), points.end(),
                            [](const auto& a, const auto& b) { return a.value < b.value; });
    fitAxis(axis, low->value, high->value);
}

QList<QPointF> chartPoints(const std::vector<TrendSeries::Point>& points) {
    QList<QPointF> xy;
    xy.reserve(qsizetype(points.size()));
    for (const TrendSeries::Point& p : points) {
        xy.append(QPointF(double(p.ms), p.value));
    }
    return xy;
}

}  // namespace

QtTrendChart::QtTrendChart(const LineRecord& record, QWidget* parent)
    : QWidget(parent), record_(record) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("时间范围"), this));
    span_ = new QComboBox(this);
    span_->setObjectName(QStringLiteral("span"));
    for (const Span& s : kSpans) {
        span_->addItem(QString::fromUtf8(s.name));
    }
    // Connected only after the items are in: adding the first one changes the current index, and
    // refresh() would then run before the chart is built.
    connect(span_, &QComboBox::currentIndexChanged, this, &QtTrendChart::refresh);
    bar->addWidget(span_);
    pause_ = new QPushButton(QStringLiteral("暂停"), this);
    pause_->setObjectName(QStringLiteral("pause"));
    connect(pause_, &QPushButton::clicked, this, &QtTrendChart::togglePause);
    bar->addWidget(pause_);
    bar->addStretch();
    layout->addLayout(bar);

    chart_ = new QChart;
    chart_->legend()->setAlignment(Qt::AlignTop);
    concentration_ = new QLineSeries(chart_);
    voltage_ = new QLineSeries(chart_);
    voltage_->setName(QStringLiteral("电压值"));
    chart_->addSeries(concentration_);
    chart_->addSeries(voltage_);
    timeAxis_ = new QDateTimeAxis(chart_);
    timeAxis_->setFormat(QStringLiteral("HH:mm:ss"));
    timeAxis_->setTickCount(7);
    concentrationAxis_ = new QValueAxis(chart_);
    voltageAxis_ = new QValueAxis(chart_);
    voltageAxis_->setTitleText(QStringLiteral("电压值"));
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(concentrationAxis_, Qt::AlignLeft);
    chart_->addAxis(voltageAxis_, Qt::AlignRight);
    // A series can be attached to an axis only when the chart holds both, so this comes after
    // addSeries() and addAxis().
    concentration_->attachAxis(timeAxis_);
    concentration_->attachAxis(concentrationAxis_);
    voltage_->attachAxis(timeAxis_);
    voltage_->attachAxis(voltageAxis_);
    view_ = new QtTrendChartView(chart_, this);
    // Two empty lines from the start let concentrationPoints() and voltagePoints() index 0 and 1
    // before the first refresh; refresh() keeps the same order.
    view_->setLines({{concentration_, {}}, {voltage_, {}}});
    view_->setMinimumSize(640, 320);
    layout->addWidget(view_, 1);
}

void QtTrendChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The number of columns asked for follows the plot's width, so a new size needs a new view of
    // the trend.
    refresh();
}

void QtTrendChart::refresh() {
    concentration_->setName(
        QStringLiteral("浓度 (%1)").arg(QString::fromStdString(record_.unit())));
    concentrationAxis_->setTitleText(concentration_->name());
    const TrendSeries& trend = record_.trend();
    const std::int64_t spanMs = kSpans[std::max(0, span_->currentIndex())].ms;
    // While paused the window ends at the moment of the pause, though the trend may go on growing.
    const std::int64_t end = pausedAtMs_ ? *pausedAtMs_ : record_.nowMs();
    std::int64_t begin = end - spanMs;
    // The whole run starts at its first point but spans at least a second: with a first point 200
    // ms before the end, the axis still begins 1000 ms before it. An empty trend shows the last
    // minute.
    if (spanMs == 0) {
        begin = trend.size() > 0 ? std::min(trend.firstMs(), end - 1000) : end - 60'000;
    }
    // A plot not yet laid out can have no width; one column is the least asked for.
    const int columns = std::max(1, int(chart_->plotArea().width()));
    const TrendSeries::View shown = trend.view(begin, end + 1, columns);
    view_->setLines({{concentration_, chartPoints(shown.concentration)},
                     {voltage_, chartPoints(shown.voltage)}});
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(begin), QDateTime::fromMSecsSinceEpoch(end));
    fitAxisTo(concentrationAxis_, shown.concentration);
    fitAxisTo(voltageAxis_, shown.voltage);
}

const QList<QPointF>& QtTrendChart::concentrationPoints() const {
    return view_->lines().at(0).points;
}

const QList<QPointF>& QtTrendChart::voltagePoints() const {
    return view_->lines().at(1).points;
}

void QtTrendChart::togglePause() {
    if (pausedAtMs_) {
        pausedAtMs_.reset();
        pause_->setText(QStringLiteral("暂停"));
    } else {
        pausedAtMs_ = record_.nowMs();
        pause_->setText(QStringLiteral("继续"));
    }
    refresh();
}
