#pragma once

#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>

#include "qtserial/serial_port.h"

// The serial port --port names: COMn as the window finds it (a link in the
// port folder, else /dev/ttyS(n-1)), or any other name as a device's path.
class CliPort {
public:
    // Nothing when the port is open, else why not, with the system's reason.
    std::optional<std::string> open(const std::string& name);

    QtCommPort& port() { return port_; }

private:
    // QtCommPort opens COMn only. A device named by its path becomes COM1 of
    // a port folder of this run's own, so the user's folder is never touched.
    std::optional<std::string> linkDevice(const std::string& device);

    std::unique_ptr<QTemporaryDir> folder_;
    QtCommPort port_;
};
