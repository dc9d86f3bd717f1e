/*
 * Turns two button clicks into marks on the record and shows what the record makes of them. A
 * click changes the record first and then calls refresh(), which derives both the text and the
 * state of the "稳定" button from the record, so the panel has no copy that could fall out of step.
 * The constructor leaves the label empty; the first refresh() fills it.
 */
#include "qt/trend/response_time_panel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <variant>

namespace {

// Three decimals keep the full millisecond: 12345 becomes "12.345".
QString seconds(std::int64_t ms) {
    return QString::number(double(ms) / 1000.0, 'f', 3);
}

QString clockTime(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
}

}  // namespace

QtResponseTimePanel::QtResponseTimePanel(LineRecord& record, QWidget* parent)
    : QGroupBox(QStringLiteral("响应时间"), parent), record_(record) {
    auto* layout = new QVBoxLayout(this);
    auto* marks = new QHBoxLayout;
    gasApplied_ = new QPushButton(QStringLiteral("通气"), this);
    gasApplied_->setObjectName(QStringLiteral("gasApplied"));
    settled_ = new QPushButton(QStringLiteral("稳定"), this);
    settled_->setObjectName(QStringLiteral("settled"));
    connect(gasApplied_, &QPushButton::clicked, this, [this] {
        record_.markGasApplied();
        refresh();
    });
    connect(settled_, &QPushButton::clicked, this, [this] {
        record_.markSettled();
        refresh();
    });
    marks->addWidget(gasApplied_);
    marks->addWidget(settled_);
    layout->addLayout(marks);
    response_ = new QLabel(this);
    response_->setObjectName(QStringLiteral("response"));
    response_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(response_);
}

void QtResponseTimePanel::refresh() {
    // "稳定" needs a start to measure from, so it is enabled only while a gas mark is set.
    settled_->setEnabled(record_.gasAppliedMs().has_value());
    // A mark still waiting takes precedence over an earlier result, so old times are not taken for
    // those of the running measurement.
    if (const auto since = record_.gasAppliedMs()) {
        response_->setText(QStringLiteral("通气于 %1，等待稳定").arg(clockTime(*since)));
        return;
    }
    const auto& last = record_.lastResponse();
    if (!last) {
        response_->setText(QStringLiteral("先按“通气”，读数稳定后按“稳定”"));
    } else if (const auto* times = std::get_if<ResponseTimes>(&*last)) {
        response_->setText(QStringLiteral("T50 = %1 s，T90 = %2 s")
                               .arg(seconds(times->t50Ms), seconds(times->t90Ms)));
    } else {
        // std::get throws if the variant holds another type, so a further kind of result needs a
        // branch of its own before this one.
        response_->setText(
            QStringLiteral("无法计算：%1")
                .arg(QString::fromStdString(std::get<NoResponseTimes>(*last).reason)));
    }
}
