#pragma once

#include <string>

#include "base/result.h"
#include "qtserial/serial_port.h"

// The serial port --port names: COMn as the window finds it (a link in the
// port folder, else /dev/ttyS(n-1)), or any other name as a device's path.
class CliPort {
public:
    // Done when the port is open, else why not, with the system's reason.
    Result<void> open(const std::string& name);

    QtCommPort& port() { return port_; }

private:
    QtCommPort port_;
};
