#pragma once

class QValueAxis;

// Makes a value axis show readings from `low` to `high` with some room above
// and below. The range stays while the readings fill at least half of it:
// every new range makes Qt Charts lay out all the axis labels anew, which
// was most of the cost of a redraw while polling.
void fitAxis(QValueAxis* axis, double low, double high);
