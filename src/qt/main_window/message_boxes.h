#pragma once

#include <QWidget>

#include "form/dialogs.h"

// What the window does around a modal box: the box's nested event loop must
// not let a tick or a serial event run a second handler in the middle of the
// one that opened the box.
class ModalHost {
public:
    virtual ~ModalHost() = default;
    virtual QWidget* boxParent() = 0;
    virtual void boxOpening() = 0;  // shows the state the handler has reached, holds events
    virtual void boxClosed() = 0;
};

// Message boxes on QMessageBox: one OK button; a box without a title of its
// own bears the application's title, which is the window's caption.
class QtDialogs : public Dialogs {
public:
    void setHost(ModalHost* host) { host_ = host; }

    void message(const std::string& text, const std::string& title = {},
                 MessageIcon icon = MessageIcon::None) override;

private:
    ModalHost* host_ = nullptr;
};
