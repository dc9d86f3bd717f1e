#include "qtserial/named_port.h"

#include <QSerialPort>

#include <optional>

#include "serial/port_links.h"
#include "serial/port_names.h"

namespace {

// QtCommPort says only that it could not open; opening the device once more
// on our own tells the system's reason.
std::string whyNotOpened(int number) {
    const std::optional<std::string> device = portDevicePath(number);
    if (!device) {
        return "COM" + std::to_string(number) + " is linked to a device that is not there";
    }
    QSerialPort probe(QString::fromStdString(*device));
    if (!probe.open(QIODevice::ReadWrite)) {
        return *device + ": " + probe.errorString().toStdString();
    }
    probe.close();
    return *device + ": the device does not take 8 data bits, no parity, 1 stop bit";
}

// The number QtCommPort opens a device by, once the device is known to be
// one a serial line can be.
Result<int> numberOfDevice(const std::string& device) {
    // The same checks as a link of the port folder gets: a device that is
    // not there, or is no character device, is told so by name.
    const Result<PortLink> usable = checkLink(firstComNumber, device);
    if (!usable) {
        return Failure{usable.error()};
    }
    const std::optional<int> number = devicePortNumber(usable->device.string());
    if (!number) {
        return Failure{"cannot open " + device + ": too many devices named by their path"};
    }
    return *number;
}

}  // namespace

Result<void> openNamedPort(QtCommPort& port, const std::string& name) {
    std::optional<int> number = comNumber(name);
    if (!number) {
        const Result<int> device = numberOfDevice(name);
        if (!device) {
            return Failure{device.error()};
        }
        number = *device;
    }
    port.setCommPort(static_cast<std::int16_t>(*number));
    if (!port.open()) {
        return Failure{whyNotOpened(*number)};
    }
    return {};
}
