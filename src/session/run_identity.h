#pragma once

#include <string>

#include "history/run.h"

// Who calibrates which module where, as a run's front knows it before the
// run starts; the rest of what the history keeps of a run comes from the run.
struct RunHeader {
    std::string port;  // COMn, or a device such as /dev/ttyUSB0
    int baud = 0;
    std::string serial;  // as the operator typed it
    std::string model;
    std::string operatorName;
    std::string gas;
    // The bench's run this one is of; empty for a run alone, as a front that
    // runs one module leaves it.
    std::string batch = {};
};

// The run as the history begins it: the header and this program's version.
Run runOf(const RunHeader& header);
