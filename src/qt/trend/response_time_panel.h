#pragma once

#include <QGroupBox>

#include "record/line_record.h"

class QLabel;
class QPushButton;

// 响应时间: the user marks when the gas went on ("通气") and when the reading
// had settled ("稳定"); the panel shows T50 and T90 between the two, or why
// they cannot be had.
class QtResponseTimePanel : public QGroupBox {
public:
    explicit QtResponseTimePanel(LineRecord& record, QWidget* parent = nullptr);

    void refresh();

private:
    LineRecord& record_;
    QPushButton* gasApplied_ = nullptr;
    QPushButton* settled_ = nullptr;
    QLabel* response_ = nullptr;
};
