/*
 * Spans a widget over the bounding box of two parent points and draws the line across it.
 */
#include "qt/main_window/line.h"

#include <algorithm>

#include <QPainter>

QtLine::QtLine(QPoint from, QPoint to, QWidget* parent) : QWidget(parent), from_(from), to_(to) {
    // A QRect built from two corners includes both, so a level line is still one pixel high.
    setGeometry(QRect(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                      QPoint(std::max(from.x(), to.x()), std::max(from.y(), to.y()))));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QtLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawLine(from_ - pos(), to_ - pos());
}
