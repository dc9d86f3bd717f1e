#include "qt/main_window/lights.h"

#include <QPainter>
#include <QRadialGradient>
#include <QSvgRenderer>

namespace {

QColor lightColour(StatusLight colour) {
    switch (colour) {
        case StatusLight::Green:
            return QColor(0, 200, 40);
        case StatusLight::Yellow:
            return QColor(250, 210, 0);
        case StatusLight::Red:
            return QColor(230, 20, 20);
    }
    return Qt::black;
}

}  // namespace

QPixmap lightPixmap(StatusLight colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    const QColor base = lightColour(colour);
    QRadialGradient body(QPointF(8, 8), 7.5, QPointF(6, 6));
    body.setColorAt(0, base.lighter(130));
    body.setColorAt(1, base.darker(140));
    painter.setPen(QPen(base.darker(220), 1));
    painter.setBrush(body);
    painter.drawEllipse(QRectF(1, 1, 14, 14));

    // The highlight, up and to the left.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 230));
    painter.drawEllipse(QRectF(4, 3.5, 4, 3));
    return pixmap;
}

// Rendered here into one pixmap per size rather than handed to QIcon as an SVG
// file: QIcon reads SVG only through an icon-engine plugin, which no linked
// library brings along, and without it the window would have no icon.
QIcon applicationIcon() {
    QSvgRenderer drawing(QStringLiteral(":/icons/io.github.gasbench.gasbench.svg"));
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        drawing.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
