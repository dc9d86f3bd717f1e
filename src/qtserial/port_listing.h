#pragma once

#include <QString>
#include <QTextStream>

#include <optional>

// What --ports prints: COM1 to COM25 with the device each one opens, then the
// serial devices the system reports.
void listPorts(QTextStream& out);

// A serial device as the system describes it.
struct SerialDevice {
    QString location;  // /dev/ttyUSB0
    QString description;
    QString manufacturer;
    QString serialNumber;
    std::optional<quint16> vendor;
    std::optional<quint16> product;
};

// "/dev/ttyUSB0  FT232R USB UART (FTDI, 0403:6001, serial A50285BI)"; the
// location alone for a device that says nothing about itself.
QString describeDevice(const SerialDevice& device);
