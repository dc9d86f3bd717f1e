/*
 * Asks and tells the user through Qt's ready-made modal dialogs, so a call returns only once its
 * dialog is closed. A cancelled file or folder dialog gives an empty string and a cancelled
 * identity dialog gives no value, and callers have to test for these before they go on.
 */
#include "qt/tools/tool_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "qt/calibration/run_identity_dialog.h"

QString QtToolDialogs::saveFileName(QWidget* parent, const QString& caption,
                                    const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, QString(), filter);
}

QString QtToolDialogs::openFileName(QWidget* parent, const QString& caption,
                                    const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

QString QtToolDialogs::folderName(QWidget* parent, const QString& caption) {
    return QFileDialog::getExistingDirectory(parent, caption);
}

std::optional<RunIdentity> QtToolDialogs::runIdentity(
    QWidget* parent, const RunIdentity& proposed,
    const std::function<QString(const QString& serial)>& pastOf) {
    RunIdentityDialog dialog(proposed, pastOf, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.identity();
}

bool QtToolDialogs::ask(QWidget* parent, const QString& title, const QString& question) {
    // Dismissing the box counts as no, because true comes back only for the Yes button.
    return QMessageBox::question(parent, title, question) == QMessageBox::Yes;
}

void QtToolDialogs::tell(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}
