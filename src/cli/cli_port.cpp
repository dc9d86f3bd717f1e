/*
 * Opens the port a name stands for and reports a failure as text. A COMn name is opened by its
 * number; another name is first linked as firstComNumber in a temporary port folder, and that
 * number is opened.
 */
#include "cli/cli_port.h"

#include <QSerialPort>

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
    // The plain open succeeded here, so what remains to blame is the line format.
    probe.close();
    return *device + ": the device does not take 8 data bits, no parity, 1 stop bit";
}

}  // namespace

std::optional<std::string> CliPort::open(const std::string& name) {
    std::optional<int> number = comNumber(name);
    if (!number) {
        if (std::optional<std::string> refused = linkDevice(name)) {
            return refused;
        }
        number = firstComNumber;
    }
    port_.setCommPort(static_cast<std::int16_t>(*number));
    if (!port_.open()) {
        return whyNotOpened(*number);
    }
    return std::nullopt;
}

std::optional<std::string> CliPort::linkDevice(const std::string& device) {
    folder_ = std::make_unique<QTemporaryDir>();
    if (!folder_->isValid()) {
        return "cannot open " + device +
               ": no temporary folder: " + folder_->errorString().toStdString();
    }
    // Set before the link calls so that they work in the temporary folder. The variable holds for
    // the whole process, so later COMn lookups go there too.
    qputenv("XDG_CONFIG_HOME", folder_->path().toUtf8());
    const Result<PortLink> link = checkLink(firstComNumber, device);
    if (!link) {
        return link.error();
    }
    if (const Result<std::string> linked = linkPort(*link); !linked) {
        return linked.error();
    }
    return std::nullopt;
}
