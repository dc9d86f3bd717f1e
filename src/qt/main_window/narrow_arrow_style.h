#pragma once

#include <QProxyStyle>

// The lists are narrow: a slimmer drop-down button leaves their text room.
class NarrowArrowStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
};
