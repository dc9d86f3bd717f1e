#include "qt/main_window/interface_font.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

void preferChineseInterfaceFont() {
    // Every text of the window is Chinese and its fields were laid out for a
    // CJK interface font. Where the default font has no Chinese (a Linux box
    // in the C locale falls back to a wide Latin font), the hex text of a
    // request no longer fits its box and its last byte wraps out of sight.
    QFont font = QApplication::font();
    if (!QFontDatabase::writingSystems(font.family()).contains(QFontDatabase::SimplifiedChinese)) {
        font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                          font.family()});
        QApplication::setFont(font);
    }
}
