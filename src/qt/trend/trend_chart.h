#pragma once

#include <QList>
#include <QPointF>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "record/line_record.h"

class QChart;
class QComboBox;
class QDateTimeAxis;
class QLineSeries;
class QPushButton;
class QValueAxis;
class QtTrendChartView;

// The trend of concentration and voltage over a span the user chooses,
// with a pause that holds the time axis where it is.
class QtTrendChart : public QWidget {
public:
    explicit QtTrendChart(const LineRecord& record, QWidget* parent = nullptr);

    void refresh();
    // What the last refresh drew, as (ms since 1970, value).
    const QList<QPointF>& concentrationPoints() const;
    const QList<QPointF>& voltagePoints() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void togglePause();

    const LineRecord& record_;
    std::optional<std::int64_t> pausedAtMs_;

    QComboBox* span_ = nullptr;
    QPushButton* pause_ = nullptr;
    QChart* chart_ = nullptr;
    QtTrendChartView* view_ = nullptr;
    QLineSeries* concentration_ = nullptr;
    QLineSeries* voltage_ = nullptr;
    QDateTimeAxis* timeAxis_ = nullptr;
    QValueAxis* concentrationAxis_ = nullptr;
    QValueAxis* voltageAxis_ = nullptr;
};
