#pragma once

#include <QHash>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "form/window.h"
#include "qt/message_boxes.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStyle;

// frmMain on Qt: a passive view of a Window. It builds its widgets from the
// layout table, renders Form into them after every event, writes the user's
// edits back into Form, and hands clicks, list selections, ticks of Timer2 and
// serial events to the handlers, one at a time.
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
    void setEventHold(std::function<void(bool)> hold) { hold_ = std::move(hold); }

    // Told after every handler has run and its Form has been shown; it may
    // look but must not change anything.
    void setAfterHandler(std::function<void(const Window&)> observer) {
        afterHandler_ = std::move(observer);
    }

    QWidget* boxParent() override { return this; }
    void boxOpening() override;
    void boxClosed() override {}

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void bind();
    void centreOnScreen();

    // Runs one handler to its end, then shows what it left in Form.
    void run(const std::function<void(Window&)>& handler);
    void onComm();
    void onTick();
    void runWaitingEvents();
    void render();
    void syncTimer();

    void onList(QComboBox* combo, ListBox* list, int index, void (*handler)(Window&));
    void wireClick(const char* name, std::function<void(Window&)> handler);

    template <typename T>
    T* control(const char* name) const;

    Window w_;
    QTimer timer2_;
    std::function<void(bool)> hold_;
    std::function<void(const Window&)> afterHandler_;
    bool placed_ = false;      // centred on the screen at the first show
    bool busy_ = false;        // a handler is running (it may have a box open)
    bool eventsHeld_ = false;  // the port keeps its events back until the handler ends
    int waitingEvents_ = 0;    // serial events raised while a handler ran

    QStyle* narrowArrows_ = nullptr;  // the lists' style
    QHash<QString, QWidget*> controls_;
    std::vector<std::pair<QLineEdit*, std::string*>> lineFields_;
    std::vector<std::pair<QPlainTextEdit*, std::string*>> textFields_;
    std::vector<std::pair<QLabel*, std::string*>> labelTexts_;
    std::vector<std::pair<QComboBox*, ListBox*>> lists_;
    std::vector<QLineEdit*> valueEdits_;                // txtValue(0..9), for their colours
    std::vector<std::vector<std::string>> listsShown_;  // the entries each list was given
    QHash<int, QWidget*> lights_;                       // by StatusLight
};
