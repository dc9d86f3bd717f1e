#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "measure/recent_trace.h"

class QChart;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;
class QtTrendChartView;

// Every module's concentration over the last minutes, a line and a colour
// each, the selected module's line drawn bold over the others. It draws
// from traces it does not own (the window keeps them whether or not the
// chart is built), and at most once per screen refresh, and no oftener than
// it takes time to move the chart by a pixel column: a redraw lays out the
// moving time axis anew and maps every line's points, which at a bench's
// rate of readings would cost more than taking them (docs/performance.md,
// "多模块").
class QtBenchChart : public QWidget {
    Q_OBJECT
public:
    // The span shown and kept.
    static constexpr std::int64_t kShownMs = std::int64_t{10} * 60'000;

    QtBenchChart(const std::vector<RecentTrace>& traces, QWidget* parent = nullptr);

    // The colour of the module's line: apart from its neighbours', for any
    // number of modules.
    static QColor colourOf(std::size_t module);

    // The traces changed: a redraw is due.
    void changed();
    void setSelected(std::optional<std::size_t> module);
    void setUnit(const QString& unit);

    const QtTrendChartView& view() const { return *view_; }
    int redraws() const { return redraws_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void setSeries();

    const std::vector<RecentTrace>& traces_;
    std::optional<std::size_t> selected_;
    QTimer paced_;
    int redraws_ = 0;

    QChart* chart_ = nullptr;
    QtTrendChartView* view_ = nullptr;
    std::vector<QLineSeries*> series_;
    QDateTimeAxis* timeAxis_ = nullptr;
    QValueAxis* concentrationAxis_ = nullptr;
};
