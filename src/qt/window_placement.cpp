/*
 * Computes a tool window's position from plain rectangles, apart from the step that reads them
 * from the widgets and moves the tool.
 */
#include "qt/window_placement.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

QPoint besideTopLeft(const QRect& mainFrame, const QSize& toolFrame, const QRect& screen) {
    // QRect's right() and bottom() name the last pixel inside, hence each + 1.
    const int right = mainFrame.right() + 1;
    const int left = mainFrame.left() - toolFrame.width();
    const int roomRight = screen.right() + 1 - right;
    const int roomLeft = mainFrame.left() - screen.left();
    int x = right;
    if (roomRight < toolFrame.width() && (roomLeft >= toolFrame.width() || roomLeft > roomRight)) {
        x = left;
    }
    const int lowest = screen.bottom() + 1 - toolFrame.height();
    // On a screen from 0 to 999, a tool 700 high has lowest = 300, so a main window at 400 gives y
    // = 300.
    const int y = std::max(screen.top(), std::min(mainFrame.top(), lowest));
    return {x, y};
}

void placeBeside(QWidget& tool, const QWidget& main) {
    const QScreen* screen = main.screen();
    if (!screen) {
        return;  // nowhere to measure room on; the window system places it
    }
    tool.move(besideTopLeft(main.frameGeometry(), tool.frameGeometry().size(),
                            screen->availableGeometry()));
}
