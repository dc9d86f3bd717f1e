#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

class QKeySequence;
class QMenu;
class QWidget;

// Where a tool window goes: beside the main window, to its right where the
// screen has room for it, else to its left, and where neither side has room,
// on the side with more; never over the main window. Top edges level, moved
// up or down as far as it takes to stay on the screen. All rectangles are
// window frames in screen coordinates; the result is the tool frame's
// top-left corner.
QPoint besideMainWindow(const QRect& mainFrame, const QSize& toolFrame, const QRect& screen);

// The tool windows of the main window: each opens from the main window's
// background menu (a right click) under its own title, and with its own
// shortcut, and whenever it is shown from hidden it is placed beside the
// main window. The main window's controls keep their own menus.
class ToolWindows : public QObject {
public:
    explicit ToolWindows(QWidget& main);

    void add(QWidget& tool, const QKeySequence& shortcut);
    // Shows `tool` (where it is, if it is open already) and brings it to the front.
    static void open(QWidget& tool);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(QWidget& tool) const;

    QWidget& main_;
    QMenu* menu_;
};
