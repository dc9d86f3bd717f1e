#pragma once

// A reading held against the gas applied, in the unit the module shows.
struct CheckPoint {
    double applied = 0;
    double read = 0;
    double error = 0;  // read less applied
    double limit = 0;  // the error allowed either way
    bool passed = false;

    bool operator==(const CheckPoint&) const = default;
};
