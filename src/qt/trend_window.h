#pragma once

#include <QTimer>
#include <QWidget>
#include <optional>
#include <string>

#include "record/line_record.h"

class QChart;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QPushButton;
class QValueAxis;
class QtMainWindow;
class QtTrendChartView;

// 趋势与记录: the trend of concentration and voltage, the link statistics,
// the response-time marks and the CSV record, beside the main window. It
// only reads what the record keeps; the main window sends and shows exactly
// what it would without it.
class QtTrendWindow : public QWidget {
    Q_OBJECT
public:
    explicit QtTrendWindow(LineRecord& record, QWidget* parent = nullptr);
    ~QtTrendWindow() override;

    // Hears the main window after each of its handlers, and opens from its
    // background menu and with Ctrl+T.
    void follow(QtMainWindow& main);

    void open();
    // Starts recording into `path`; false, with the reason shown, when it
    // cannot be written.
    bool startRecording(const QString& path);

    // The chart; only once the window has been shown.
    const QtTrendChartView& chart() const { return *chartView_; }

    // Builds the window's contents the first time it is shown: the chart and
    // its fonts cost some 3 MB, which a run that never opens it keeps.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void handlerEnded();
    void refresh();
    void refreshChart();
    void refreshStatistics();
    void refreshMarks();
    void refreshRecording();
    void toggleRecording();
    void togglePause();
    void recordingFailed(const QString& why);

    LineRecord& record_;
    // Draws at most once a second however fast replies come: a redraw (the
    // moving time axis laid out anew, the chart and the figures repainted)
    // costs a few ms, which at twice a second added 0.3 to 0.8 ms of CPU to
    // every 50 ms polling cycle, and at once a second about 0.2 ms.
    QTimer refreshTimer_;
    std::optional<std::int64_t> pausedAtMs_;
    QString recordingStopped_;  // why the record last stopped by itself; empty: it did not

    QComboBox* span_ = nullptr;
    QPushButton* pause_ = nullptr;
    QChart* chart_ = nullptr;
    QtTrendChartView* chartView_ = nullptr;
    QLineSeries* concentration_ = nullptr;
    QLineSeries* voltage_ = nullptr;
    QDateTimeAxis* timeAxis_ = nullptr;
    QValueAxis* concentrationAxis_ = nullptr;
    QValueAxis* voltageAxis_ = nullptr;
    QLabel* sent_ = nullptr;
    QLabel* decoded_ = nullptr;
    QLabel* refused_ = nullptr;
    QLabel* unanswered_ = nullptr;
    QLabel* successRate_ = nullptr;
    QLabel* roundTrip_ = nullptr;
    QLabel* points_ = nullptr;
    QPushButton* gasApplied_ = nullptr;
    QPushButton* settled_ = nullptr;
    QLabel* response_ = nullptr;
    QPushButton* recordButton_ = nullptr;
    QLabel* recordPath_ = nullptr;
};
