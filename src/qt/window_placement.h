#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where a tool window's frame goes beside the main window's, never over it:
// to its right where the screen has room, else to its left where it has,
// else on the side with more room, partly off the screen. Top edges level,
// moved up as far as the screen's bottom asks and its top allows.
QPoint besideTopLeft(const QRect& mainFrame, const QSize& toolFrame, const QRect& screen);

// Moves a shown tool window beside the main window on the main window's screen.
void placeBeside(QWidget& tool, const QWidget& main);
