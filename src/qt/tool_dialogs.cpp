/*
 * Answers the tool windows' questions with Qt's ready-made file dialogs and message boxes, each of
 * which blocks until the user has closed it.
 */
#include "qt/tool_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

QString QtToolDialogs::saveFileName(QWidget* parent, const QString& caption,
                                    const QString& filter) {
    // Cancelling gives a null string, which the caller's isEmpty check catches.
    return QFileDialog::getSaveFileName(parent, caption, QString(), filter);
}

QString QtToolDialogs::openFileName(QWidget* parent, const QString& caption,
                                    const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

bool QtToolDialogs::ask(QWidget* parent, const QString& title, const QString& question) {
    // Only Yes counts as consent; No and closing the box both give false.
    return QMessageBox::question(parent, title, question) == QMessageBox::Yes;
}

void QtToolDialogs::tell(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}
