#include "qt/main_window/main_window.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include "form/layout.h"
#include "handlers/device_address.h"
#include "handlers/parameter_write.h"
#include "handlers/polling.h"
#include "handlers/port_handlers.h"
#include "handlers/register_read.h"
#include "handlers/startup.h"
#include "qt/main_window/lights.h"
#include "qt/main_window/narrow_arrow_style.h"
#include "qt/main_window/text_colour.h"
#include "qt/main_window/widget_factory.h"
#include "qt/tools/utf8_text.h"

QtMainWindow::QtMainWindow(CommPort& port, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent),
      w_{Form{}, port, dialogs},
      runner_(
          w_,
          [this] {
              view_->render();
              syncTimer(timer2_, w_.form);
              emit handlerEnded(w_);
          },
          [this](std::function<void()> job) { QTimer::singleShot(0, this, std::move(job)); }) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(fromUtf8(kWindowCaption));
    setWindowIcon(applicationIcon());
    setFixedSize(pixels(kClientWidth), pixels(kClientHeight));
    QPalette grey = palette();
    grey.setColor(QPalette::Window, colour(kWindowGrey));
    setPalette(grey);
    setAutoFillBackground(true);

    auto* narrowArrows = new NarrowArrowStyle;
    narrowArrows->setParent(this);
    const Controls controls = buildControls(*this, narrowArrows);
    view_ = new FormView(w_.form, controls, this);
    wireInput(controls);

    timer2_.setTimerType(Qt::PreciseTimer);
    // A tick comes after the serial events already raised, as a timer
    // message comes after every other message: a reply whose last byte came
    // in as the tick fell due is handled, not thrown away by the next request.
    // A tick still on its way when a handler stops the timer is not one.
    connect(
        &timer2_, &QTimer::timeout, this,
        [this] {
            if (timer2_.isActive()) {
                runner_.tick();
            }
        },
        Qt::QueuedConnection);
    w_.MSComm1.setOnComm([this] { runner_.serialEvent(); });

    runner_.run(startUp);
}

QtMainWindow::~QtMainWindow() {
    // The port may outlive the window; it must not call back into it.
    w_.MSComm1.setOnComm(nullptr);
}

void QtMainWindow::wireInput(const Controls& controls) {
    // Only the port and the baud rate react to a selection; the other three
    // lists just show the fixed character format.
    const std::pair<const char*, void (*)(Window&)> lists[] = {
        {"Combo1", choosePort}, {"Combo2", chooseBaud}, {"Combo3", nullptr},
        {"Combo4", nullptr},    {"Combo5", nullptr},
    };
    ListBox* forms[] = {&w_.form.Combo1, &w_.form.Combo2, &w_.form.Combo3, &w_.form.Combo4,
                        &w_.form.Combo5};
    for (std::size_t k = 0; k < std::size(lists); ++k) {
        const auto handler = lists[k].second;
        ListBox* list = forms[k];
        connect(controls.get<QComboBox>(lists[k].first), &QComboBox::activated, this,
                [this, list, handler](int index) { onList(list, index, handler); });
    }

    const std::pair<const char*, void (*)(Window&)> buttons[] = {
        {"cmdCom", openPort},           {"Command1", closePort},      {"comDoOnce", readOnce},
        {"cmdOneM", startPolling},      {"cmdStopOnce", stopPolling}, {"cmdReadAdd", readAddress},
        {"cmdChangeID", changeAddress},
    };
    for (const auto& [name, handler] : buttons) {
        wireClick(controls.get<QPushButton>(name), handler);
    }
    for (int i = 0; i < 8; ++i) {
        wireClick(controls.get<QPushButton>(indexed("cmdSet", std::size_t(i))),
                  [i](Window& w) { writeParameter(w, i); });
    }
    for (int k = 0; k < 5; ++k) {
        wireClick(controls.get<QPushButton>(indexed("cmdDefault", std::size_t(k))),
                  [k](Window& w) { fillGasPreset(w, k); });
    }
}

void QtMainWindow::wireClick(QPushButton* button, HandlerRunner::Handler handler) {
    connect(button, &QPushButton::clicked, this,
            [this, handler = std::move(handler)] { runner_.run(handler); });
}

void QtMainWindow::onList(ListBox* list, int index, void (*handler)(Window&)) {
    if (index < 0 || index >= static_cast<int>(list->entries.size())) {
        return;  // the widget's entries always mirror Form's; nothing else can be chosen
    }
    selectEntry(*list, index);
    if (handler) {
        runner_.run(handler);
    } else {
        view_->render();
    }
}

void QtMainWindow::boxOpening() {
    view_->render();
    runner_.holdEvents();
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
    move(area.center() - QPoint((frame.width() - 1) / 2, (frame.height() - 1) / 2));
}

void QtMainWindow::showEvent(QShowEvent* event) {
    if (!placed_) {
        placed_ = true;
        centreOnScreen();
    }
    QWidget::showEvent(event);
}
