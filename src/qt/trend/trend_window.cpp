/*
 * Stacks the chart above the statistics, response-time and record panels and refreshes them
 * together. handlerEnded() may come far more often than a redraw is wanted: on a visible window it
 * starts a one-second single-shot timer, whose timeout does the refresh. Showing the window
 * refreshes it at once.
 */
#include "qt/trend/trend_window.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "qt/trend/link_statistics_panel.h"
#include "qt/trend/record_panel.h"
#include "qt/trend/response_time_panel.h"
#include "qt/trend/trend_chart.h"

QtTrendWindow::QtTrendWindow(LineRecord& record, QWidget* parent)
    : QWidget(parent, Qt::Window), record_(record) {
    setObjectName(QStringLiteral("frmTrend"));
    setWindowTitle(QStringLiteral("趋势与记录"));
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(1000);
    connect(&refreshTimer_, &QTimer::timeout, this, &QtTrendWindow::refresh);

    layout_ = new QVBoxLayout(this);
    auto* below = new QHBoxLayout;
    statistics_ = new QtLinkStatisticsPanel(this);
    below->addWidget(statistics_, 1);
    auto* right = new QVBoxLayout;
    responseTime_ = new QtResponseTimePanel(record_, this);
    right->addWidget(responseTime_);
    recordPanel_ = new QtRecordPanel(record_, this);
    right->addWidget(recordPanel_);
    right->addStretch();
    below->addLayout(right, 1);
    layout_->addLayout(below);
}

void QtTrendWindow::handlerEnded() {
    // A running timer is left alone: restarting it at each call would let replies less than a
    // second apart put the redraw off for good.
    if (isVisible() && !refreshTimer_.isActive()) {
        refreshTimer_.start();
    }
}

bool QtTrendWindow::startRecording(const QString& path) {
    return recordPanel_->startRecording(path);
}

const QtTrendChart& QtTrendWindow::chart() const {
    return *chart_;
}

void QtTrendWindow::setVisible(bool visible) {
    // The chart must exist before QWidget::setVisible(), which leads to showEvent() and its
    // refresh().
    if (visible && !chart_) {
        chart_ = new QtTrendChart(record_, this);
        // Index 0 puts the late-built chart above the panels, and the stretch gives it the spare
        // height.
        layout_->insertWidget(0, chart_, 1);
    }
    QWidget::setVisible(visible);
}

void QtTrendWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void QtTrendWindow::refresh() {
    if (!chart_) {
        return;  // not shown yet: the first show draws it all
    }
    chart_->refresh();
    statistics_->refresh(record_);
    responseTime_->refresh();
    recordPanel_->refresh();
}
