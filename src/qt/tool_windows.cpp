#include "qt/tool_windows.h"

#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QWidget>
#include <algorithm>

QPoint besideMainWindow(const QRect& mainFrame, const QSize& toolFrame, const QRect& screen) {
    const int right = mainFrame.right() + 1;
    const int left = mainFrame.left() - toolFrame.width();
    const int roomRight = screen.right() + 1 - right;
    const int roomLeft = mainFrame.left() - screen.left();
    int x = right;
    if (roomRight < toolFrame.width() && (roomLeft >= toolFrame.width() || roomLeft > roomRight)) {
        x = left;
    }
    const int lowest = screen.bottom() + 1 - toolFrame.height();
    const int y = std::max(screen.top(), std::min(mainFrame.top(), lowest));
    return {x, y};
}

ToolWindows::ToolWindows(QWidget& main) : QObject(&main), main_(main), menu_(new QMenu(&main)) {
    menu_->setObjectName(QStringLiteral("toolMenu"));
    // A right click on the window's background, or on a caption, which
    // leaves it to the background.
    main_.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&main_, &QWidget::customContextMenuRequested, menu_,
            [this](const QPoint& at) { menu_->popup(main_.mapToGlobal(at)); });
}

void ToolWindows::add(QWidget& tool, const QKeySequence& shortcut) {
    QAction* entry = menu_->addAction(tool.windowTitle(), &tool, [&tool] { open(tool); });
    entry->setShortcut(shortcut);
    // The menu's shortcut only works while the menu is open.
    auto* key = new QShortcut(shortcut, &main_);
    connect(key, &QShortcut::activated, &tool, [&tool] { open(tool); });
    tool.installEventFilter(this);
}

void ToolWindows::open(QWidget& tool) {
    tool.show();
    tool.raise();
    tool.activateWindow();
}

bool ToolWindows::eventFilter(QObject* watched, QEvent* event) {
    // Shown by the program rather than brought back by the window system:
    // sent before the window is mapped, so it appears in its place.
    if (event->type() == QEvent::Show && !event->spontaneous()) {
        place(*static_cast<QWidget*>(watched));
    }
    return false;
}

void ToolWindows::place(QWidget& tool) const {
    const QScreen* screen = main_.screen();
    if (!screen) {
        return;  // nowhere to place it; the window system does
    }
    // The tool's frame is not there before it is mapped; the window system
    // gives it the same one as the main window.
    const QSize frame = main_.frameGeometry().size() - main_.size();
    tool.move(
        besideMainWindow(main_.frameGeometry(), tool.size() + frame, screen->availableGeometry()));
}
