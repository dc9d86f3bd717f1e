#pragma once

#include <string>

#include "base/result.h"
#include "qtserial/serial_port.h"

// Opens `port` on the line a user names, as --port and a bench file take it:
// COMn as the window finds it (a link in the port folder, else
// /dev/ttyS(n-1)), or any other name as a device's path. When it cannot, why
// not, with the system's reason.
Result<void> openNamedPort(QtCommPort& port, const std::string& name);
