/*
 * Shows a Form in widgets made from a layout table and passes the user's actions to handlers.
 * Construction builds the widgets, binds them by name to Form's fields and runs start-up. From
 * then on typing goes straight into Form, while clicks, port and baud rate choices, ticks and
 * serial events go through run(), which calls a handler, renders Form and sets the timer. Events
 * can still arrive while a handler has a message box open, so busy_ marks it as running: serial
 * events are then counted for later and ticks are dropped.
 */
#include "qt/main_window.h"

#include <algorithm>

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>

#include "form/layout.h"
#include "handlers/startup.h"
#include "qt/frame.h"
#include "qt/label.h"
#include "qt/lights.h"
#include "qt/line.h"
#include "qt/narrow_arrow_style.h"
#include "handlers/reply_handler.h"
#include "handlers/device_address.h"
#include "handlers/parameter_write.h"
#include "handlers/polling.h"
#include "handlers/register_read.h"
#include "handlers/port_handlers.h"

namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor colour(std::uint32_t rgb) {
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

QRect pixelRect(const Control& c) {
    return QRect(pixels(c.left), pixels(c.top), pixels(c.width), pixels(c.height));
}

// Gives a member of a control array its name in the layout table: txtValue and 3 make txtValue(3).
QString indexed(const char* name, std::size_t index) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

StatusLight lightOf(std::string_view picture) {
    if (picture == "imgConnected") {
        return StatusLight::Green;
    }
    if (picture == "ImgYellow") {
        return StatusLight::Yellow;
    }
    return StatusLight::Red;
}

void setTextColour(QWidget* widget, QPalette::ColorRole role, const QColor& wanted) {
    QPalette palette = widget->palette();
    if (palette.color(role) != wanted) {
        palette.setColor(role, wanted);
        widget->setPalette(palette);
    }
}

}  // namespace

QtMainWindow::QtMainWindow(CommPort& port, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), w_{Form{}, port, dialogs} {
    // QWidget::setStyle takes no ownership, so the window owns the one style its lists share. It
    // must exist before build() hands it out.
    narrowArrows_ = new NarrowArrowStyle;
    narrowArrows_->setParent(this);
    setObjectName(QStringLiteral("frmMain"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(qs(kWindowCaption));
    setWindowIcon(applicationIcon());
    setFixedSize(pixels(kClientWidth), pixels(kClientHeight));
    QPalette grey = palette();
    grey.setColor(QPalette::Window, colour(kWindowGrey));
    setPalette(grey);
    setAutoFillBackground(true);

    // The order counts: bind() finds the widgets by the names build() stored, and start-up ends in
    // a render() that needs the bound fields and lists. The serial callback is set before
    // start-up, so an event raised meanwhile is counted and handled afterwards.
    build();
    bind();

    timer2_.setTimerType(Qt::PreciseTimer);
    connect(&timer2_, &QTimer::timeout, this, &QtMainWindow::onTick);
    w_.MSComm1.setOnComm([this] { onComm(); });

    run(startUp);
}

QtMainWindow::~QtMainWindow() {
    // The port may outlive the window; it must not call back into it.
    w_.MSComm1.setOnComm(nullptr);
}

void QtMainWindow::build() {
    for (const Control& c : ::layout()) {
        // A control's frame must come before it in the table, as it is looked up among the widgets
        // made so far; a missing one stops a debug build at the assertion. The control's position
        // is relative to that frame.
        QWidget* parent = c.frame.empty() ? this : controls_.value(qs(c.frame));
        Q_ASSERT(parent);
        QWidget* widget = nullptr;
        switch (c.kind) {
            case ControlKind::GroupBox: {
                widget = new QtFrame(qs(c.text), parent);
                break;
            }
            case ControlKind::Label: {
                auto* label = new QtLabel(qs(c.text), parent);
                label->setAlignment((c.has(Look::Centred) ? Qt::AlignHCenter : Qt::AlignLeft) |
                                    Qt::AlignTop);
                if (c.has(Look::RedText)) {
                    setTextColour(label, QPalette::WindowText, colour(kTextRed));
                }
                if (c.has(Look::Arial105)) {
                    QFont font(QStringLiteral("Arial"));
                    font.setPointSizeF(10.5);
                    label->setFont(font);
                }
                widget = label;
                break;
            }
            case ControlKind::TextBox: {
                auto* edit = new QLineEdit(qs(c.text), parent);
                if (c.has(Look::Centred)) {
                    edit->setAlignment(Qt::AlignCenter);
                }
                edit->setTextMargins(0, 0, 0, 0);
                widget = edit;
                break;
            }
            case ControlKind::MultiLineTextBox: {
                auto* edit = new QPlainTextEdit(qs(c.text), parent);
                edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                edit->setTabChangesFocus(true);
                edit->document()->setDocumentMargin(1);
                widget = edit;
                break;
            }
            case ControlKind::List: {
                auto* combo = new QComboBox(parent);
                combo->setStyle(narrowArrows_);
                // The edit field exists only once the list is editable, so this precedes each use
                // of it below. NoInsert keeps Enter from adding the typed text as an entry, and
                // without a completer typing is not finished into one.
                combo->setEditable(true);
                combo->setInsertPolicy(QComboBox::NoInsert);
                combo->setCompleter(nullptr);
                combo->setMaxVisibleItems(10);
                // Leaving the edit field with the text of an entry would
                // otherwise select that entry; typing must run nothing.
                QObject::disconnect(combo->lineEdit(), &QLineEdit::editingFinished, combo, nullptr);
                combo->setEditText(qs(c.text));
                widget = combo;
                break;
            }
            case ControlKind::Button: {
                auto* button = new QPushButton(qs(c.text), parent);
                button->setAutoDefault(false);
                widget = button;
                break;
            }
            case ControlKind::Line: {
                widget = new QtLine(QPoint(pixels(c.left), pixels(c.top)),
                                    QPoint(pixels(c.toLeft), pixels(c.toTop)), parent);
                break;
            }
            case ControlKind::PictureBox: {
                widget = new QWidget(parent);
                break;
            }
            case ControlKind::Picture: {
                auto* picture = new QLabel(parent);
                const StatusLight light = lightOf(c.name);
                picture->setPixmap(lightPixmap(light));
                picture->setScaledContents(true);
                // Each picture is kept under the light it shows, so that render() can raise the
                // one Form asks for.
                lights_.insert(static_cast<int>(light), picture);
                widget = picture;
                break;
            }
        }
        widget->setObjectName(qs(c.name));
        if (c.kind != ControlKind::Line) {
            widget->setGeometry(pixelRect(c));
        }
        widget->setAutoFillBackground(c.has(Look::GreyBack));
        if (c.has(Look::LightTip)) {
            widget->setToolTip(qs(kLightTip));
        }
        controls_.insert(widget->objectName(), widget);
    }
}

template <typename T>
T* QtMainWindow::control(const char* name) const {
    // The cast gives null both for an unknown name and for a widget of another class; either stops
    // a debug build at the assertion.
    T* widget = qobject_cast<T*>(controls_.value(QLatin1String(name)));
    Q_ASSERT(widget);
    return widget;
}

void QtMainWindow::bind() {
    Form& f = w_.form;

    // Each pair ties a widget to a string inside w_.form and serves both ways: the connections
    // below write into Form, render() reads from it. The addresses hold only while those strings
    // stay where they are, so they may be assigned new text but their containers must not be
    // reallocated.
    lineFields_ = {
        {control<QLineEdit>("txtStationID"), &f.txtStationID},
        {control<QLineEdit>("txtFunID"), &f.txtFunID},
        {control<QLineEdit>("txtStartID"), &f.txtStartID},
        {control<QLineEdit>("txtDataLength"), &f.txtDataLength},
        {control<QLineEdit>("txtTimerSet"), &f.txtTimerSet},
    };
    for (std::size_t i = 0; i < f.txtSetID.size(); ++i) {
        const QString name = indexed("txtSetID", i);
        lineFields_.emplace_back(control<QLineEdit>(qPrintable(name)), &f.txtSetID[i]);
    }
    for (std::size_t i = 0; i < f.txtValue.size(); ++i) {
        const QString name = indexed("txtValue", i);
        valueEdits_.push_back(control<QLineEdit>(qPrintable(name)));
        lineFields_.emplace_back(valueEdits_.back(), &f.txtValue[i]);
    }
    for (auto& [edit, field] : lineFields_) {
        // textEdited comes from the user's typing only, not from setText, so render() causes no
        // write back.
        connect(edit, &QLineEdit::textEdited, this,
                [field](const QString& text) { *field = text.toStdString(); });
    }

    textFields_ = {
        {control<QPlainTextEdit>("txtCommand"), &f.txtCommand},
        {control<QPlainTextEdit>("txtState"), &f.txtState},
    };
    for (auto& [edit, field] : textFields_) {
        // Signals are blocked while the window renders, so this is the user.
        connect(edit, &QPlainTextEdit::textChanged, this,
                [edit, field] { *field = edit->toPlainText().toStdString(); });
    }

    labelTexts_ = {
        {control<QLabel>("lblErrCounter"), &f.lblErrCounter},
        {control<QLabel>("lblCounter"), &f.lblCounter},
        {control<QLabel>("lblDanWei(0)"), &f.lblDanWei0},
    };

    lists_ = {
        {control<QComboBox>("Combo1"), &f.Combo1}, {control<QComboBox>("Combo2"), &f.Combo2},
        {control<QComboBox>("Combo3"), &f.Combo3}, {control<QComboBox>("Combo4"), &f.Combo4},
        {control<QComboBox>("Combo5"), &f.Combo5},
    };
    listsShown_.resize(lists_.size());  // the lists are built without entries
    for (auto& [combo, list] : lists_) {
        // Typed text is only text: no entry is chosen any more, nothing runs.
        connect(combo->lineEdit(), &QLineEdit::textEdited, this, [list](const QString& text) {
            list->text = text.toStdString();
            list->listIndex = -1;
        });
    }
    // Only the port and the baud rate react to a selection; the other three
    // lists just show the fixed character format.
    QComboBox* combo1 = lists_[0].first;
    QComboBox* combo2 = lists_[1].first;
    // activated is sent only for a choice made by the user, even of the entry already current.
    // setCurrentIndex in render() does not send it and so cannot start a handler.
    connect(combo1, &QComboBox::activated, this,
            [this, combo1](int index) { onList(combo1, &w_.form.Combo1, index, choosePort); });
    connect(combo2, &QComboBox::activated, this,
            [this, combo2](int index) { onList(combo2, &w_.form.Combo2, index, chooseBaud); });
    for (std::size_t k = 2; k < lists_.size(); ++k) {
        auto [combo, list] = lists_[k];
        connect(combo, &QComboBox::activated, this,
                [this, combo, list](int index) { onList(combo, list, index, nullptr); });
    }

    wireClick("cmdCom", openPort);
    wireClick("Command1", closePort);
    wireClick("comDoOnce", readOnce);
    wireClick("cmdOneM", startPolling);
    wireClick("cmdStopOnce", stopPolling);
    wireClick("cmdReadAdd", readAddress);
    wireClick("cmdChangeID", changeAddress);
    for (int i = 0; i < 8; ++i) {
        const QString name = indexed("cmdSet", std::size_t(i));
        wireClick(qPrintable(name), [i](Window& w) { writeParameter(w, i); });
    }
    for (int k = 0; k < 5; ++k) {
        const QString name = indexed("cmdDefault", std::size_t(k));
        wireClick(qPrintable(name), [k](Window& w) { fillGasPreset(w, k); });
    }
}

void QtMainWindow::wireClick(const char* name, std::function<void(Window&)> handler) {
    connect(control<QPushButton>(name), &QPushButton::clicked, this,
            [this, handler = std::move(handler)] { run(handler); });
}

void QtMainWindow::onList(QComboBox* combo, ListBox* list, int index, void (*handler)(Window&)) {
    if (index < 0 || index >= static_cast<int>(list->entries.size())) {
        return;  // the widget's entries always mirror Form's; nothing else can be chosen
    }
    // Form takes the choice before the handler runs, since the handler is given only the Window.
    selectEntry(*list, index);
    if (handler) {
        run(handler);
    } else {
        // No handler means no run() and no render(), so the edit field is brought in line with
        // Form here.
        QSignalBlocker blocker(combo);
        combo->setEditText(qs(list->text));
    }
}

void QtMainWindow::centreOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;  // nowhere to centre on; the window system places it
    }
    // The frame goes in the middle; its size is known only once the window
    // system has a window for it, which is why this runs on the first show.
    const QRect area = screen->availableGeometry();
    const QSize frame = frameGeometry().size();
    // center() rounds down, and the - 1 makes the half frame match. In an area of 1920 x 1040 at
    // 0,0 the centre is 959,519; a frame of 800 x 600 takes off 399,299 and lands at 560,220, with
    // equal margins on opposite sides.
    move(area.center() - QPoint((frame.width() - 1) / 2, (frame.height() - 1) / 2));
}

void QtMainWindow::showEvent(QShowEvent* event) {
    if (!placed_) {
        placed_ = true;
        centreOnScreen();
    }
    QWidget::showEvent(event);
}

// busy_ covers the handler alone. It is cleared before the form is shown, the observer told and
// the port released, so an event delivered during the release runs at once instead of being
// counted.
void QtMainWindow::run(const std::function<void(Window&)>& handler) {
    busy_ = true;
    handler(w_);
    busy_ = false;
    render();
    syncTimer();
    if (afterHandler_) {
        afterHandler_(w_);
    }
    if (eventsHeld_) {
        // Cleared before the call, so that an event handled inside hold_(false) can open a box and
        // hold the port again.
        eventsHeld_ = false;
        if (hold_) {
            hold_(false);
        }
    }
    if (waitingEvents_ > 0) {
        // Counted events wait for the event loop rather than run here, which keeps them from
        // nesting inside this call.
        QTimer::singleShot(0, this, &QtMainWindow::runWaitingEvents);
    }
}

void QtMainWindow::onComm() {
    if (busy_) {
        // Raised while another handler runs: handled as soon as that one ends.
        ++waitingEvents_;
        return;
    }
    run(handleReply);
}

void QtMainWindow::runWaitingEvents() {
    // Handles one reply per event counted. With 3 waiting, the first two calls of run() still see
    // a rest and queue this method again; those extra calls find 0 and do nothing. If another
    // handler is busy when this fires, the count stays and that handler's run() queues it anew.
    while (waitingEvents_ > 0 && !busy_) {
        --waitingEvents_;
        run(handleReply);
    }
}

void QtMainWindow::onTick() {
    if (busy_) {
        return;  // a tick that falls due while a message box is open is dropped
    }
    run(pollTick);
}

void QtMainWindow::boxOpening() {
    // Shows what the handler has put into Form so far, since run() renders only after the box is
    // closed and the handler done.
    render();
    // A second box in the same handler finds the port held already; run() releases it once.
    if (!eventsHeld_) {
        eventsHeld_ = true;
        if (hold_) {
            hold_(true);
        }
    }
}

void QtMainWindow::render() {
    const Form& f = w_.form;
    for (auto& [edit, field] : lineFields_) {
        const QString text = qs(*field);
        // Setting equal text again would still move the cursor to the end of a field the user is
        // typing in.
        if (edit->text() != text) {
            QSignalBlocker blocker(edit);
            edit->setText(text);
        }
    }
    for (std::size_t i = 0; i < f.txtValue.size(); ++i) {
        setTextColour(valueEdits_[i], QPalette::Text, colour(f.txtValueForeColor[i]));
    }
    for (auto& [edit, field] : textFields_) {
        const QString text = qs(*field);
        if (edit->toPlainText() != text) {
            QSignalBlocker blocker(edit);
            edit->setPlainText(text);
        }
    }
    for (auto& [label, field] : labelTexts_) {
        const QString text = qs(*field);
        if (label->text() != text) {
            label->setText(text);
        }
    }
    for (std::size_t k = 0; k < lists_.size(); ++k) {
        auto [combo, list] = lists_[k];
        QSignalBlocker blocker(combo);
        // Only this function fills the lists, so what it gave each one last
        // is what it holds: no need to read every entry back from the widget.
        if (listsShown_[k] != list->entries) {
            combo->clear();
            for (const std::string& entry : list->entries) {
                combo->addItem(qs(entry));
            }
            listsShown_[k] = list->entries;
        }
        // Filling a list moves its current index, and setting the index replaces the edit text, so
        // the steps keep this order. With listIndex -1 and the typed text COM7, index -1 empties
        // the field and setEditText puts COM7 back.
        if (combo->currentIndex() != list->listIndex) {
            combo->setCurrentIndex(list->listIndex);
        }
        const QString text = qs(list->text);
        if (combo->currentText() != text) {
            combo->setEditText(text);
        }
    }
    if (QWidget* front = lights_.value(static_cast<int>(f.light))) {
        front->raise();
    }
}

void QtMainWindow::syncTimer() {
    const int interval = w_.form.Timer2Interval;
    if (!w_.form.Timer2Enabled || interval <= 0) {
        if (timer2_.isActive()) {
            timer2_.stop();
        }
        return;
    }
    // Restarting a running timer would shift its ticks.
    if (timer2_.isActive() && timer2_.interval() == interval) {
        return;
    }
    // Reached for a stopped timer or a changed interval only. With 1000 ms running, a reply
    // handled 400 ms in leaves the tick due at 1000, where a restart would move it to 1400.
    timer2_.start(interval);
}
