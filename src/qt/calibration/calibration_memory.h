#pragma once

#include <QString>

// What the calibration window remembers from one run to the next, across
// starts of the program: in $XDG_CONFIG_HOME/gasbench/calibration.conf, a
// file of its own beside gasbench.conf, because gasbench.conf is the user's
// to write and a settings file written back loses its comments.
struct CalibrationMemory {
    QString operatorName;
    QString model;
    QString gas;
    QString reportFolder;  // each ended run's report is saved there; empty: nowhere

    bool operator==(const CalibrationMemory&) const = default;
};

QString calibrationMemoryPath();
CalibrationMemory recalledCalibration();
void rememberCalibration(const CalibrationMemory& memory);
