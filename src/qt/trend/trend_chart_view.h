#pragma once

#include <QChartView>
#include <QList>
#include <QPointF>

class QLineSeries;

// The trend chart: Qt Charts lays out the axes, the grid and the legend; the
// two lines are drawn here as plain polylines over the plot area. A
// QLineSeries builds the stroked outline of its whole line (for hovering) at
// every change of its points or of an axis, many times what a polyline costs
// (docs/performance.md, "Trend window and record").
class QtTrendChartView : public QChartView {
    Q_OBJECT
public:
    // `concentration` and `voltage` stay empty; they give the lines their
    // legend entries, their pens and the axes they are drawn against.
    QtTrendChartView(QChart* chart, QLineSeries* concentration, QLineSeries* voltage,
                     QWidget* parent = nullptr);

    // Points as (ms since 1970, value).
    void setLines(QList<QPointF> concentration, QList<QPointF> voltage);
    const QList<QPointF>& concentrationPoints() const { return concentrationPoints_; }
    const QList<QPointF>& voltagePoints() const { return voltagePoints_; }

protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    void drawLine(QPainter* painter, const QList<QPointF>& points, QLineSeries* series) const;

    QLineSeries* concentration_;
    QLineSeries* voltage_;
    QList<QPointF> concentrationPoints_;
    QList<QPointF> voltagePoints_;
};
