#pragma once

#include <QGroupBox>

#include "record/line_record.h"

class QLabel;

// 通讯统计: requests sent, replies decoded and refused (and why), requests
// left unanswered, the success rate, round-trip times and the trend's size.
class QtLinkStatisticsPanel : public QGroupBox {
public:
    explicit QtLinkStatisticsPanel(QWidget* parent = nullptr);

    void refresh(const LineRecord& record);

private:
    QLabel* sent_ = nullptr;
    QLabel* decoded_ = nullptr;
    QLabel* refused_ = nullptr;
    QLabel* unanswered_ = nullptr;
    QLabel* successRate_ = nullptr;
    QLabel* roundTrip_ = nullptr;
    QLabel* points_ = nullptr;
};
