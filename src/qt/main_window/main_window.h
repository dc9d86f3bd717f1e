#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

#include "form/window.h"
#include "qt/main_window/form_view.h"
#include "qt/main_window/handler_runner.h"
#include "qt/main_window/message_boxes.h"

class QPushButton;

// frmMain on Qt: a passive view of a Window. Its controls are built from the
// layout table, Form is shown in them after every handler and takes the
// user's edits, and clicks, list selections, ticks of Timer2 and serial
// events go to the handlers, one at a time.
class QtMainWindow : public QWidget, public ModalHost {
    Q_OBJECT
public:
    // Runs start-up on the port and message boxes given; the window is then
    // ready to be shown.
    QtMainWindow(CommPort& port, Dialogs& dialogs, QWidget* parent = nullptr);
    ~QtMainWindow() override;

    Window& window() { return w_; }
    const QTimer& timer2() const { return timer2_; }

    // How to make the serial port keep its events back while a handler that
    // opened a message box is still running (QtCommPort::setEventsHeld).
    void setEventHold(std::function<void(bool)> hold) { runner_.setEventHold(std::move(hold)); }

    QWidget* boxParent() override { return this; }
    void boxOpening() override;
    void boxClosed() override {}

signals:
    // After every handler, once its Form is shown. Whoever listens may look
    // but must not change anything.
    void handlerEnded(const Window& w);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void wireInput(const Controls& controls);
    void wireClick(QPushButton* button, HandlerRunner::Handler handler);
    void onList(ListBox* list, int index, void (*handler)(Window&));
    void centreOnScreen();

    Window w_;
    QTimer timer2_;
    HandlerRunner runner_;
    FormView* view_ = nullptr;
    bool placed_ = false;  // centred on the screen at the first show
};
