/*
 * Keeps the two point lists it was last given and paints them over the chart at each repaint.
 * setLines() just stores them and asks for a repaint; chart values are turned into scene positions
 * while painting, so the lines follow the axis ranges in force at that time.
 */
#include "qt/trend/trend_chart_view.h"

#include <QChart>
#include <QLineSeries>
#include <QPainter>
#include <QPolygonF>

QtTrendChartView::QtTrendChartView(QChart* chart, QLineSeries* concentration, QLineSeries* voltage,
                                   QWidget* parent)
    : QChartView(chart, parent), concentration_(concentration), voltage_(voltage) {
    // The lines are drawn over the scene at every repaint, not cached with it.
    setCacheMode(QGraphicsView::CacheNone);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
}

void QtTrendChartView::setLines(QList<QPointF> concentration, QList<QPointF> voltage) {
    concentrationPoints_ = std::move(concentration);
    voltagePoints_ = std::move(voltage);
    viewport()->update();
}

void QtTrendChartView::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    painter->save();
    // Points beyond the axis ranges map to places outside the plot area; the clip keeps them off
    // the labels and legend.
    painter->setClipRect(chart()->mapToScene(chart()->plotArea()).boundingRect());
    drawLine(painter, concentrationPoints_, concentration_);
    drawLine(painter, voltagePoints_, voltage_);
    painter->restore();
}

void QtTrendChartView::drawLine(QPainter* painter, const QList<QPointF>& points,
                                QLineSeries* series) const {
    if (points.isEmpty()) {
        return;
    }
    QPolygonF line;
    line.reserve(points.size());
    for (const QPointF& p : points) {
        // mapToPosition() answers in the chart's own coordinates, while the painter here works in
        // the scene's.
        line.append(chart()->mapToScene(chart()->mapToPosition(p, series)));
    }
    QPen pen = series->pen();
    pen.setCosmetic(true);
    pen.setWidth(1);
    painter->setPen(pen);
    painter->drawPolyline(line);
}
