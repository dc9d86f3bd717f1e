#include "qt/trend/record_panel.h"
#include "qt/tools/failure_text.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

QtRecordPanel::QtRecordPanel(LineRecord& record, QWidget* parent)
    : QGroupBox(QStringLiteral("记录"), parent), record_(record) {
    auto* layout = new QVBoxLayout(this);
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("record"));
    connect(button_, &QPushButton::clicked, this, &QtRecordPanel::toggle);
    layout->addWidget(button_);
    path_ = new QLabel(this);
    path_->setObjectName(QStringLiteral("recordPath"));
    path_->setWordWrap(true);
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(path_);

    record_.setOnRecordingFailed([this](const Failure& why) {
        // Told from inside a handler of the main window: the box waits until
        // that handler has ended, and does not hold the window up.
        const QString text = chineseText(why);
        QTimer::singleShot(0, this, [this, text] { failed(text); });
    });
    refresh();
}

QtRecordPanel::~QtRecordPanel() {
    // The record may outlive the panel; it must not call back into it.
    record_.setOnRecordingFailed(nullptr);
}

void QtRecordPanel::refresh() {
    if (record_.recording()) {
        button_->setText(QStringLiteral("停止记录"));
        path_->setText(
            QStringLiteral("正在写入：%1").arg(QString::fromStdString(record_.recordingPath())));
    } else {
        button_->setText(QStringLiteral("开始记录…"));
        path_->setText(stoppedBecause_.isEmpty()
                           ? QStringLiteral("没有记录")
                           : QStringLiteral("记录已停止：%1").arg(stoppedBecause_));
    }
}

void QtRecordPanel::toggle() {
    if (record_.recording()) {
        record_.stopRecording();
        stoppedBecause_.clear();
        refresh();
        return;
    }
    // Appending to an existing record is what the user wants, so no
    // question about replacing it.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("开始记录"), QString(),
                                                      QStringLiteral("CSV 文件 (*.csv)"), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (!path.isEmpty()) {
        startRecording(path);
    }
}

bool QtRecordPanel::startRecording(const QString& path) {
    const Result<void> started = record_.startRecording(path.toStdString());
    if (!started) {
        failed(chineseText(started.failure()));
        return false;
    }
    stoppedBecause_.clear();
    refresh();
    return true;
}

void QtRecordPanel::failed(const QString& why) {
    stoppedBecause_ = why;
    refresh();
    // Not modal: polling goes on while the user reads it.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("趋势与记录"),
                                why + QStringLiteral("\n记录已停止。"), QMessageBox::Ok, window());
    box->setObjectName(QStringLiteral("recordingFailed"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}
