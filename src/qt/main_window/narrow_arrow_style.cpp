/*
 * Gives combo boxes a 14-pixel drop-down button and leaves the other geometry to the base style.
 */
#include "qt/main_window/narrow_arrow_style.h"

#include <QStyleOptionComplex>

QRect NarrowArrowStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                       SubControl sub, const QWidget* widget) const {
    if (control == CC_ComboBox && (sub == SC_ComboBoxArrow || sub == SC_ComboBoxEditField)) {
        constexpr int arrow = 14;
        const QRect r = option->rect;
        if (sub == SC_ComboBoxArrow) {
            // In a box 60 wide at x = 0 the button covers 46 to 59 and the text 3 to 44;
            // visualRect mirrors both for right-to-left.
            return visualRect(option->direction, r,
                              QRect(r.right() - arrow + 1, r.top(), arrow, r.height()));
        }
        return visualRect(option->direction, r,
                          QRect(r.left() + 3, r.top() + 2, r.width() - arrow - 4, r.height() - 4));
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}
