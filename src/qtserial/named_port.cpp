#include "qtserial/named_port.h"

#include <QSerialPort>

#include <optional>

#include "serial/port_links.h"
#include "serial/port_names.h"

namespace {

// QtCommPort says only that it could not open; opening the device once more
// on our own tells the system's reason.
Failure whyNotOpened(int number) {
    const std::optional<std::string> device = portDevicePath(number);
    if (!device) {
        return Failure(FailureCode::LinkedDeviceMissing, {"COM" + std::to_string(number)});
    }
    QSerialPort probe(QString::fromStdString(*device));
    if (!probe.open(QIODevice::ReadWrite)) {
        return Failure(FailureCode::DeviceNotOpened, {*device, probe.errorString().toStdString()});
    }
    probe.close();
    return Failure(FailureCode::DeviceRefusesSettings, {*device});
}

// The number QtCommPort opens a device by, once the device is known to be
// one a serial line can be.
Result<int> numberOfDevice(const std::string& device) {
    // The same checks as a link of the port folder gets: a device that is
    // not there, or is no character device, is told so by name.
    const Result<PortLink> usable = checkLink(firstComNumber, device);
    if (!usable) {
        return usable.failure();
    }
    const std::optional<int> number = devicePortNumber(usable->device.string());
    if (!number) {
        return Failure(FailureCode::TooManyPathDevices, {device});
    }
    return *number;
}

}  // namespace

Result<void> openNamedPort(QtCommPort& port, const std::string& name) {
    std::optional<int> number = comNumber(name);
    if (!number) {
        const Result<int> device = numberOfDevice(name);
        if (!device) {
            return device.failure();
        }
        number = *device;
    }
    port.setCommPort(static_cast<std::int16_t>(*number));
    if (!port.open()) {
        return whyNotOpened(*number);
    }
    return {};
}
