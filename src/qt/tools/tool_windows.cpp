#include "qt/tools/tool_windows.h"

#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QWidget>
#include <algorithm>

namespace {

// The cascade's step: a title bar's height, so each title stays in sight.
constexpr int kCascadeStep = 32;

// `wanted` moved as little as it takes to lie on `screen`; a window larger
// than the screen keeps its top-left corner on it.
QPoint onScreen(QPoint wanted, const QSize& size, const QRect& screen) {
    const int x = std::max(screen.left(), std::min(wanted.x(), screen.right() + 1 - size.width()));
    const int y = std::max(screen.top(), std::min(wanted.y(), screen.bottom() + 1 - size.height()));
    return {x, y};
}

bool fits(const QRect& place, const QRect& screen) {
    return screen.contains(place);
}

bool clearOf(const QRect& place, const std::vector<QRect>& others) {
    return std::none_of(others.begin(), others.end(),
                        [&place](const QRect& other) { return place.intersects(other); });
}

}  // namespace

QPoint toolWindowPlace(const QRect& mainFrame, const QSize& toolFrame, const QRect& screen,
                       const std::vector<QRect>& open) {
    const QPoint right(mainFrame.right() + 1, mainFrame.top());
    const QPoint left(mainFrame.left() - toolFrame.width(), mainFrame.top());
    const QPoint below(mainFrame.left(), mainFrame.bottom() + 1);
    const QPoint above(mainFrame.left(), mainFrame.top() - toolFrame.height());
    // Along a side, a window moves only parallel to it, so it never slides
    // over the main window.
    const auto alongSide = [&](QPoint side, bool vertical) {
        const QPoint moved = onScreen(side, toolFrame, screen);
        return vertical ? QPoint(side.x(), moved.y()) : QPoint(moved.x(), side.y());
    };
    std::vector<QRect> taken = open;
    taken.push_back(mainFrame);
    for (const QPoint& place : {alongSide(right, true), alongSide(left, true),
                                alongSide(below, false), alongSide(above, false)}) {
        const QRect frame(place, toolFrame);
        if (fits(frame, screen) && clearOf(frame, taken)) {
            return place;
        }
    }
    QPoint place = onScreen(right, toolFrame, screen);
    for (std::size_t step = 0; step <= open.size(); ++step) {
        const bool sharesCorner = std::any_of(
            open.begin(), open.end(), [&](const QRect& other) { return other.topLeft() == place; });
        if (!sharesCorner) {
            break;
        }
        place = onScreen(place + QPoint(kCascadeStep, kCascadeStep), toolFrame, screen);
    }
    return place;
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
    tools_.push_back(&tool);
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
    std::vector<QRect> open;
    for (const QWidget* other : tools_) {
        if (other != &tool && other->isVisible()) {
            open.push_back(other->frameGeometry());
        }
    }
    tool.move(toolWindowPlace(main_.frameGeometry(), tool.size() + frame,
                              screen->availableGeometry(), open));
}
