#pragma once

#include <vector>

// One gas applied again and again: how far its settled readings spread.
struct Repeatability {
    int count = 0;                     // the applications
    double relativeStdDevPercent = 0;  // sample standard deviation over the mean
    // The settled reading of each and their mean, in the unit shown: what the
    // run measured. The history keeps the count and the spread only.
    std::vector<double> readings;
    double mean = 0;

    bool operator==(const Repeatability&) const = default;
};
