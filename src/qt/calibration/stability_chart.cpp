/*
 * Draws a live curve of concentration over time in a small widget. add() appends a reading and
 * drops those too old to show, and every change asks for a repaint, in which paintEvent() works
 * out both scales afresh from the points still held. Readings have to arrive in time order, since
 * the oldest is taken from the front and the newest from the back.
 */
#include "qt/calibration/stability_chart.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

StabilityChart::StabilityChart(QWidget* parent) : QWidget(parent) {
    setMinimumSize(240, 90);
}

void StabilityChart::setWindowMs(std::int64_t windowMs) {
    windowMs_ = windowMs;
    update();
}

void StabilityChart::add(std::int64_t ms, double concentration) {
    points_.push_back({ms, concentration});
    // Needs no check for an empty queue: the point just added is never older than its own limit.
    // With a reading at 75 000 ms, points before 15 000 go.
    while (points_.front().ms < ms - kShownMs) {
        points_.pop_front();
    }
    update();
}

void StabilityChart::clear() {
    points_.clear();
    update();
}

void StabilityChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().mid().color());
    painter.drawRect(area);
    if (points_.empty()) {
        return;
    }
    // Until a minute has passed the axis stays at 0 to 60 s and the curve grows from the left;
    // with the last reading at 75 s it covers 15 to 75 s.
    const std::int64_t end = std::max(points_.back().ms, kShownMs);
    const std::int64_t start = end - kShownMs;
    const auto [low, high] =
        std::minmax_element(points_.begin(), points_.end(),
                            [](const Point& a, const Point& b) { return a.value < b.value; });
    // A flat line still needs a scale; keep it in the middle.
    const double margin = std::max((high->value - low->value) * 0.1, 1e-6);
    // Readings from 10 to 20 give a margin of 1 and a scale of 9 to 21. The margin is never zero,
    // so y() cannot divide by zero.
    const double bottom = low->value - margin;
    const double top = high->value + margin;
    const auto x = [&](std::int64_t ms) {
        return area.left() + area.width() * double(ms - start) / double(kShownMs);
    };
    const auto y = [&](double value) {
        return area.bottom() - area.height() * (value - bottom) / (top - bottom);
    };

    if (windowMs_ > 0) {
        const double from = x(std::max(points_.back().ms - windowMs_, start));
        painter.fillRect(QRectF(from, area.top(), x(points_.back().ms) - from, area.height()),
                         QColor(80, 160, 255, 50));
    }
    QPainterPath path;
    path.moveTo(x(points_.front().ms), y(points_.front().value));
    for (const Point& p : points_) {
        path.lineTo(x(p.ms), y(p.value));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().text().color(), 1.5));
    painter.drawPath(path);
    painter.drawText(area.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop,
                     QString::number(high->value, 'f', 2));
    painter.drawText(area.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignBottom,
                     QString::number(low->value, 'f', 2));
}
