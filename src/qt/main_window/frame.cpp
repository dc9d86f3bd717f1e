#include "qt/main_window/frame.h"

#include <QPainter>

void QtFrame::paintEvent(QPaintEvent*) {
    // An etched border whose top runs through the middle of the caption; the
    // caption sits on it over the frame's own background.
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int top = metrics.height() / 2;
    const QRect border = rect().adjusted(0, top, -1, -1);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(border.adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(border.adjusted(1, 1, 0, 0));
    const QString caption = title();
    if (!caption.isEmpty()) {
        const QRect text(7, 0, metrics.horizontalAdvance(caption) + 2, metrics.height());
        painter.fillRect(text, palette().color(backgroundRole()));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(text, Qt::AlignCenter, caption);
    }
}
