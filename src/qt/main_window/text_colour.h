#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>
#include <cstdint>

// The layout and Form keep colours as 0xRRGGBB.
inline QColor colour(std::uint32_t rgb) {
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

// Changes the palette only when the colour differs: every new palette makes
// the widget repaint.
inline void setTextColour(QWidget* widget, QPalette::ColorRole role, const QColor& wanted) {
    QPalette palette = widget->palette();
    if (palette.color(role) != wanted) {
        palette.setColor(role, wanted);
        widget->setPalette(palette);
    }
}
