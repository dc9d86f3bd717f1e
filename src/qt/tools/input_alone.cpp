#include "qt/tools/input_alone.h"

#include <QWidget>

void takeInputAlone(QWidget& window, bool alone) {
    // Modality takes effect when a window is shown: hide, set, show again.
    const QPoint at = window.pos();
    window.hide();
    window.setWindowModality(alone ? Qt::ApplicationModal : Qt::NonModal);
    window.show();
    window.move(at);
}
