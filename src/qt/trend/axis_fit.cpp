/*
 * Gives a value axis a new range only when the readings leave the present one or fill less than
 * half of it.
 */
#include "qt/trend/axis_fit.h"

#include <QValueAxis>
#include <algorithm>
#include <cmath>

void fitAxis(QValueAxis* axis, double low, double high) {
    const double spread = high - low;
    const double shown = axis->max() - axis->min();
    if (low >= axis->min() && high <= axis->max() && spread * 2 >= shown) {
        return;
    }
    double margin = spread * 0.1;
    // Equal readings would make an empty range: at 0 the axis runs from -1 to 1, at 100 from 95 to
    // 105.
    if (margin == 0) {
        margin = std::max(1.0, std::abs(low) * 0.05);
    }
    axis->setRange(low - margin, high + margin);
}
