#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

class QKeySequence;
class QMenu;
class QWidget;

// Where a tool window goes: beside the main window and within the screen,
// clear of the main window and of the tool windows already open (`open`).
// The sides are tried in turn: right, left (top edges level), below, above
// (left edges level), each moved along its side as far as it takes to stay
// on the screen. Where no side is free, the windows cascade from the right
// side's place, each a step down and right of the last, kept on the screen.
// All rectangles are window frames in screen coordinates; the result is the
// tool frame's top-left corner.
QPoint toolWindowPlace(const QRect& mainFrame, const QSize& toolFrame, const QRect& screen,
                       const std::vector<QRect>& open);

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
    std::vector<QWidget*> tools_;
};
