/*
 * Paints the status lights and the program's icon with QPainter, each on a pixmap first cleared to
 * transparent. Radial gradients with an off-centre focal point make the round lights look lit from
 * the upper left. A QPixmap needs a QGuiApplication, so the application object must exist before
 * these functions are called.
 */
#include "qt/lights.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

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
    // Reached only by a value that is none of the enumerators. Without a default case the compiler
    // can warn about a new light not handled here.
    return Qt::black;
}

QPixmap drawnIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // All coordinates below belong to a 64 x 64 design and scale with the size: at 16 the factor
    // is 0.25, so the tile's corner radius of 12 becomes 3 pixels.
    painter.scale(size / 64.0, size / 64.0);

    // Rounded tile.
    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, QColor(40, 110, 150));
    tile.setColorAt(1, QColor(20, 60, 95));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    // The sensor's metal can, seen from the front: body, then its mesh cap.
    QLinearGradient metal(14, 0, 50, 0);
    metal.setColorAt(0, QColor(150, 155, 160));
    metal.setColorAt(0.45, QColor(235, 238, 240));
    metal.setColorAt(1, QColor(120, 125, 130));
    painter.setBrush(metal);
    painter.setPen(QPen(QColor(60, 65, 70), 1.5));
    painter.drawRoundedRect(QRectF(14, 22, 36, 30), 4, 4);
    painter.drawEllipse(QRectF(14, 12, 36, 16));

    // Mesh on the cap.
    painter.save();
    QPainterPath cap;
    cap.addEllipse(QRectF(17, 14.5, 30, 11));
    // The grid lines run past the cap's edge and are cut to this ellipse. restore() lifts the clip
    // again, or the pins and the light would not be drawn.
    painter.setClipPath(cap);
    painter.setPen(QPen(QColor(70, 75, 80), 1.2));
    for (int x = 14; x <= 50; x += 4) {
        painter.drawLine(QPointF(x, 12), QPointF(x, 28));
    }
    for (int y = 14; y <= 28; y += 3) {
        painter.drawLine(QPointF(14, y), QPointF(50, y));
    }
    painter.restore();

    // Two pins under the can.
    painter.setPen(QPen(QColor(230, 190, 90), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(24, 52), QPointF(24, 58));
    painter.drawLine(QPointF(40, 52), QPointF(40, 58));

    // A green reading light on the can.
    QRadialGradient glow(QPointF(32, 38), 7, QPointF(30, 36));
    glow.setColorAt(0, QColor(180, 255, 180));
    glow.setColorAt(1, QColor(0, 170, 40));
    painter.setPen(QPen(QColor(0, 90, 20), 1));
    painter.setBrush(glow);
    painter.drawEllipse(QPointF(32, 38), 6, 6);
    return pixmap;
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
    // darker(140) divides the brightness by 1.4, so green's 200 falls to about 143 towards the
    // rim; darker(220) takes the outline to about 91.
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

QIcon applicationIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        // Each size is painted anew, so small icons are not shrunk copies of a large one.
        icon.addPixmap(drawnIcon(size));
    }
    return icon;
}
