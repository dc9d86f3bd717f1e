#pragma once

#include <QGroupBox>
#include <QString>

#include "record/line_record.h"

class QLabel;
class QPushButton;

// 记录: starts and stops the CSV record, and says where it goes or why it
// stopped by itself.
class QtRecordPanel : public QGroupBox {
public:
    explicit QtRecordPanel(LineRecord& record, QWidget* parent = nullptr);
    ~QtRecordPanel() override;

    // Starts recording into `path`; false, with the reason shown, when it
    // cannot be written.
    bool startRecording(const QString& path);

    void refresh();

private:
    void toggle();
    void failed(const QString& why);

    LineRecord& record_;
    QString stoppedBecause_;  // why the record last stopped by itself; empty: it did not
    QPushButton* button_ = nullptr;
    QLabel* path_ = nullptr;
};
