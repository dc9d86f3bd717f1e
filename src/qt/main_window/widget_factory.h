#pragma once

#include <QHash>
#include <QString>
#include <QWidget>
#include <array>

#include "form/form.h"

class QStyle;

// The main window's controls as the layout table has them, found by the
// names the window's code gives them ("txtValue(3)", "cmdSet(0)").
class Controls {
public:
    // The control of that name and type; it must exist.
    template <typename T>
    T* get(const QString& name) const {
        T* widget = qobject_cast<T*>(byName_.value(name));
        Q_ASSERT(widget);
        return widget;
    }

    // The picture of a status light; the one raised last is the one shown.
    QWidget* light(StatusLight colour) const { return lights_[static_cast<std::size_t>(colour)]; }

private:
    friend Controls buildControls(QWidget& window, QStyle* listStyle);

    QHash<QString, QWidget*> byName_;
    std::array<QWidget*, 3> lights_{};  // by StatusLight
};

// The name of one control of an array: "txtValue(3)".
QString indexed(const char* name, std::size_t index);

// Builds every control of the layout table inside `window`, at its place and
// with its design-time text and look; the lists get `listStyle`.
Controls buildControls(QWidget& window, QStyle* listStyle);
