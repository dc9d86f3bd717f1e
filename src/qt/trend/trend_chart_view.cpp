/*
 * Paints the stored lines over the chart whenever the view repaints. setLines() only keeps the
 * points and asks for a repaint; the mapping through each series' axes happens while drawing, so a
 * changed axis range moves the lines without new points.
 */
#include "qt/trend/trend_chart_view.h"

#include <QChart>
#include <QLineSeries>
#include <QPainter>
#include <QPolygonF>

QtTrendChartView::QtTrendChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    // The lines are drawn over the scene at every repaint, not cached with it.
    setCacheMode(QGraphicsView::CacheNone);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
}

void QtTrendChartView::setLines(QList<Line> lines) {
    lines_ = std::move(lines);
    viewport()->update();
}

void QtTrendChartView::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    painter->save();
    // Points beyond an axis range map outside the plot area; the clip keeps their segments off the
    // labels and the legend.
    painter->setClipRect(chart()->mapToScene(chart()->plotArea()).boundingRect());
    for (const Line& line : lines_) {
        drawLine(painter, line);
    }
    painter->restore();
}

void QtTrendChartView::drawLine(QPainter* painter, const Line& line) const {
    if (line.points.isEmpty()) {
        return;
    }
    QPolygonF polyline;
    polyline.reserve(line.points.size());
    for (const QPointF& p : line.points) {
        polyline.append(chart()->mapToScene(chart()->mapToPosition(p, line.series)));
    }
    QPen pen = line.series->pen();
    // A cosmetic pen keeps its width in pixels whatever the painter's scale.
    pen.setCosmetic(true);
    pen.setWidthF(line.width);
    painter->setPen(pen);
    painter->drawPolyline(polyline);
}
