#include "qt/calibration/run_identity_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// The history is asked once the typing pauses, not at every letter: a
// barcode scanner types a whole serial number at once, and a prefix that
// many older runs share costs a look-up tens of milliseconds in a large
// history (docs/performance.md).
constexpr int kTypingPauseMs = 250;

}  // namespace

RunIdentityDialog::RunIdentityDialog(const RunIdentity& proposed, PastOf pastOf, QWidget* parent)
    : QDialog(parent), pastOf_(std::move(pastOf)) {
    setObjectName(QStringLiteral("runIdentity"));
    setWindowTitle(QStringLiteral("标定与测试"));
    auto* form = new QFormLayout(this);
    const auto field = [&](const char* name, const char* caption, const QString& text) {
        auto* edit = new QLineEdit(text, this);
        edit->setObjectName(QString::fromLatin1(name));
        form->addRow(QString::fromUtf8(caption), edit);
        return edit;
    };
    operator_ = field("operatorName", "操作员", proposed.operatorName);
    serial_ = field("serial", "序列号", proposed.serial);
    past_ = new QLabel(this);
    past_->setObjectName(QStringLiteral("past"));
    past_->setWordWrap(true);
    form->addRow(past_);
    model_ = field("model", "型号", proposed.model);
    gas_ = field("gas", "气体", proposed.gas);
    for (QLineEdit* optional : {model_, gas_}) {
        optional->setPlaceholderText(QStringLiteral("可不填"));
    }
    pause_ = new QTimer(this);
    pause_->setSingleShot(true);
    pause_->setInterval(kTypingPauseMs);
    connect(pause_, &QTimer::timeout, this, &RunIdentityDialog::showPast);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(operator_, &QLineEdit::textChanged, this, &RunIdentityDialog::allowOk);
    connect(serial_, &QLineEdit::textChanged, this, &RunIdentityDialog::serialChanged);
    showPast();
    allowOk();
    // The operator is most often the one of the last run: the serial number
    // is what changes from module to module.
    (operator_->text().isEmpty() ? operator_ : serial_)->setFocus();
}

RunIdentity RunIdentityDialog::identity() const {
    return {operator_->text().trimmed(), serial_->text().trimmed(), model_->text().trimmed(),
            gas_->text().trimmed()};
}

void RunIdentityDialog::serialChanged() {
    // What was shown was of another serial number.
    past_->clear();
    past_->hide();
    pause_->start();
    allowOk();
}

void RunIdentityDialog::showPast() {
    const QString serial = serial_->text().trimmed();
    past_->setText(serial.isEmpty() ? QString() : pastOf_(serial));
    past_->setVisible(!past_->text().isEmpty());
}

void RunIdentityDialog::allowOk() {
    buttons_->button(QDialogButtonBox::Ok)
        ->setEnabled(!operator_->text().trimmed().isEmpty() &&
                     !serial_->text().trimmed().isEmpty());
}
