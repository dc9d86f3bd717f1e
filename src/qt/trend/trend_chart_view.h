#pragma once

#include <QChartView>
#include <QList>
#include <QPointF>

class QLineSeries;

// A chart of readings over time: Qt Charts lays out the axes, the grid and
// the legend; the lines are drawn here as plain polylines over the plot
// area. A QLineSeries builds the stroked outline of its whole line (for
// hovering) at every change of its points or of an axis, many times what a
// polyline costs (docs/performance.md, "Trend window and record").
class QtTrendChartView : public QChartView {
    Q_OBJECT
public:
    // One line: its points as (ms since 1970, value), and the series, left
    // empty, that gives it its legend entry, its pen and the axes it is drawn
    // against; drawn `width` pixels wide.
    struct Line {
        QLineSeries* series = nullptr;
        QList<QPointF> points;
        qreal width = 1;
    };

    explicit QtTrendChartView(QChart* chart, QWidget* parent = nullptr);

    // Drawn in this order, each over the ones before.
    void setLines(QList<Line> lines);
    const QList<Line>& lines() const { return lines_; }

protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    void drawLine(QPainter* painter, const Line& line) const;

    QList<Line> lines_;
};
