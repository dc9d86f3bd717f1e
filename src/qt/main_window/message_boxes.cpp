/*
 * Shows a message in a modal box and returns once the user has closed it, telling the host, if one
 * is set, before and after.
 */
#include "qt/main_window/message_boxes.h"

#include <QMessageBox>

#include "form/layout.h"
#include "qt/tools/utf8_text.h"

void QtDialogs::message(const std::string& text, const std::string& title, MessageIcon icon) {
    const QString caption = title.empty() ? fromUtf8(kWindowCaption) : fromUtf8(title);
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    caption, fromUtf8(text), QMessageBox::Ok, host_ ? host_->boxParent() : nullptr);
    box.setObjectName("messageBox");
    if (host_) {
        // Comes before exec(), whose nested loop already delivers ticks and serial events.
        host_->boxOpening();
    }
    box.exec();
    if (host_) {
        host_->boxClosed();
    }
}
