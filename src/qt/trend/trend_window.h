#pragma once

#include <QTimer>
#include <QWidget>

#include "record/line_record.h"

class QVBoxLayout;
class QtLinkStatisticsPanel;
class QtRecordPanel;
class QtResponseTimePanel;
class QtTrendChart;

// 趋势与记录: the trend of concentration and voltage, the link statistics,
// the response-time marks and the CSV record, beside the main window. It
// only reads what the record keeps; the main window sends and shows exactly
// what it would without it.
class QtTrendWindow : public QWidget {
    Q_OBJECT
public:
    explicit QtTrendWindow(LineRecord& record, QWidget* parent = nullptr);

    // After every handler of the main window, once the record has heard it.
    void handlerEnded();

    // Starts recording into `path`; false, with the reason shown, when it
    // cannot be written.
    bool startRecording(const QString& path);

    // The chart; only once the window has been shown.
    const QtTrendChart& chart() const;

    // Builds the chart the first time the window is shown: it and its fonts
    // cost memory a run that never opens the window would keep
    // (docs/performance.md, "Trend window and record").
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    LineRecord& record_;
    // Draws at most once a second however fast replies come: a redraw (the
    // moving time axis laid out anew, the chart and the figures repainted)
    // costs more than a polling cycle's own work (docs/performance.md,
    // "Trend window and record").
    QTimer refreshTimer_;

    QVBoxLayout* layout_ = nullptr;
    QtTrendChart* chart_ = nullptr;
    QtLinkStatisticsPanel* statistics_ = nullptr;
    QtResponseTimePanel* responseTime_ = nullptr;
    QtRecordPanel* recordPanel_ = nullptr;
};
