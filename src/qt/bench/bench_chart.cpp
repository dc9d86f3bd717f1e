/*
 * Draws the recent traces as one line per module on a shared time axis. The traces belong to the
 * caller and are held by reference, so they must outlive the chart. changed() only arms a
 * single-shot timer, whose timeout runs refresh(); showing, resizing and selecting while visible
 * call refresh() directly. refresh() reads the traces afresh each time, so nothing is lost when
 * calls to changed() are dropped.
 */
#include "qt/bench/bench_chart.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QScreen>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

#include "qt/trend/axis_fit.h"
#include "qt/trend/trend_chart_view.h"

namespace {

// Hues a golden angle apart never repeat and stay far from the last few;
// every other line a shade darker tells neighbours apart further.
constexpr double kGoldenTurn = 0.6180339887498949;

}  // namespace

QtBenchChart::QtBenchChart(const std::vector<RecentTrace>& traces, QWidget* parent)
    : QWidget(parent), traces_(traces) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    chart_ = new QChart;
    // The table beside the chart names each colour's module.
    chart_->legend()->hide();
    timeAxis_ = new QDateTimeAxis(chart_);
    timeAxis_->setFormat(QStringLiteral("HH:mm:ss"));
    timeAxis_->setTickCount(6);
    concentrationAxis_ = new QValueAxis(chart_);
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(concentrationAxis_, Qt::AlignLeft);
    // Needs concentrationAxis_ to exist already; the empty unit gives the plain title 浓度.
    setUnit({});
    view_ = new QtTrendChartView(chart_, this);
    view_->setMinimumSize(640, 240);
    layout->addWidget(view_, 1);

    // One shot per start: when changed() is no longer called, the redraws stop too.
    paced_.setSingleShot(true);
    connect(&paced_, &QTimer::timeout, this, &QtBenchChart::refresh);
}

// The hue is the fraction of module times the golden turn: modules 0, 1, 2 and 3 get about 0,
// 0.618, 0.236 and 0.854. It depends on the index alone, so a module keeps its colour however many
// others there are.
QColor QtBenchChart::colourOf(std::size_t module) {
    const double hue = std::fmod(double(module) * kGoldenTurn, 1.0);
    return QColor::fromHsvF(float(hue), 0.9f, module % 2 == 0 ? 0.85f : 0.6f);
}

void QtBenchChart::changed() {
    // A hidden chart skips the work because showEvent redraws it, and a redraw already pending
    // will pick up this change as well.
    if (!isVisible() || paced_.isActive()) {
        return;
    }
    const QScreen* on = screen();
    const double frameMs = on && on->refreshRate() > 0 ? 1000.0 / on->refreshRate() : 1000.0 / 60;
    // The time one pixel column stands for: 600 000 ms over a plot 600 pixels wide is 1000 ms, far
    // more than a 60 Hz frame, so such a chart redraws about once a second.
    const double pixelMs = double(kShownMs) / std::max(1.0, chart_->plotArea().width());
    paced_.start(int(std::ceil(std::max(frameMs, pixelMs))));
}

void QtBenchChart::setSelected(std::optional<std::size_t> module) {
    selected_ = module;
    if (isVisible()) {
        refresh();
    }
}

void QtBenchChart::setUnit(const QString& unit) {
    concentrationAxis_->setTitleText(unit.isEmpty() ? QStringLiteral("浓度")
                                                    : QStringLiteral("浓度 (%1)").arg(unit));
}

void QtBenchChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

void QtBenchChart::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void QtBenchChart::setSeries() {
    // Series are only added, never removed, and the next one takes its colour from its own index.
    // refresh() calls this before it indexes series_ by trace.
    while (series_.size() < traces_.size()) {
        auto* series = new QLineSeries(chart_);
        series->setColor(colourOf(series_.size()));
        chart_->addSeries(series);
        series->attachAxis(timeAxis_);
        series->attachAxis(concentrationAxis_);
        series_.push_back(series);
    }
}

void QtBenchChart::refresh() {
    ++redraws_;
    setSeries();
    // The time axis ends at the newest reading, so a bench no longer polled
    // keeps its last minutes in sight.
    std::int64_t end = std::numeric_limits<std::int64_t>::min();
    for (const RecentTrace& trace : traces_) {
        if (trace.size() > 0) {
            end = std::max(end, trace.points().back().ms);
        }
    }
    // No trace has a reading yet, so the axis ends at the present time.
    if (end == std::numeric_limits<std::int64_t>::min()) {
        end = QDateTime::currentMSecsSinceEpoch();
    }
    const std::int64_t begin = end - kShownMs;
    const int columns = std::max(1, int(chart_->plotArea().width()));

    QList<QtTrendChartView::Line> lines;
    // Starts as an empty range, low above high, which the first point closes; if it is still empty
    // at the end, the concentration axis keeps its old range.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (std::size_t i = 0; i < traces_.size(); ++i) {
        QtTrendChartView::Line line{series_[i], {}, i == selected_ ? 3.0 : 1.0};
        for (const RecentTrace::Point& p : traces_[i].view(begin, end + 1, columns)) {
            line.points.append(QPointF(double(p.ms), double(p.value)));
            low = std::min(low, double(p.value));
            high = std::max(high, double(p.value));
        }
        lines.append(std::move(line));
    }
    // The bound matters because setSelected stores whatever index it is given. Each line carries
    // its own series, so moving it changes the drawing order and not its colour.
    if (selected_ && *selected_ < std::size_t(lines.size())) {
        // Drawn last, over the others.
        lines.move(qsizetype(*selected_), lines.size() - 1);
    }
    view_->setLines(std::move(lines));
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(begin), QDateTime::fromMSecsSinceEpoch(end));
    if (low <= high) {
        fitAxis(concentrationAxis_, low, high);
    }
}
