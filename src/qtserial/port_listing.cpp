/*
 * Prints a plain-text report in two parts, from one port table and the system's own device list.
 * The table is read once, and both parts use it: first a line per entry, then a tag on each
 * reported device that an entry opens. Formatting is kept apart from the device query, so a
 * device's text depends only on the fields copied into its struct.
 */
#include "qtserial/port_listing.h"

#include <QSerialPortInfo>
#include <QStringList>

#include <vector>

#include "serial/port_links.h"

namespace {

QString comLine(const PortEntry& entry) {
    const QString name = QStringLiteral("COM%1").arg(entry.number);
    const QString link = QString::fromStdString(entry.link);
    const QString device = QString::fromStdString(entry.device);
    // Padded on the right to five characters, so COM7 and COM12 start their devices in the same
    // column.
    QString line = QStringLiteral("%1  ").arg(name, -5);
    if (device.isEmpty()) {
        return line + QStringLiteral("nothing (linked to %1, which is not there)").arg(link);
    }
    line += device;
    if (!link.isEmpty()) {
        // The link is spelled out only when its text differs from the device path; otherwise the
        // line would show one path twice.
        line += link == device ? QStringLiteral(" (linked)")
                               : QStringLiteral(" (linked as %1)").arg(link);
    } else if (!entry.present) {
        line += QStringLiteral(" (not there)");
    }
    return line;
}

// Zero-padded lowercase hex: 0x403 gives "0403".
QString hex4(quint16 value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

}  // namespace

QString describeDevice(const SerialDevice& device) {
    QStringList details;
    if (!device.manufacturer.isEmpty()) {
        details << device.manufacturer;
    }
    // Tests that both ids are present, not their values, so an id of 0 is still printed.
    if (device.vendor && device.product) {
        details << hex4(*device.vendor) + QLatin1Char(':') + hex4(*device.product);
    }
    if (!device.serialNumber.isEmpty()) {
        details << QStringLiteral("serial ") + device.serialNumber;
    }
    QString text = device.location;
    if (!device.description.isEmpty()) {
        text += QStringLiteral("  ") + device.description;
    }
    if (!details.isEmpty()) {
        text += QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return text;
}

void listPorts(QTextStream& out) {
    const std::vector<PortEntry> table = portTable();
    out << "The window opens:\n";
    for (const PortEntry& entry : table) {
        out << "  " << comLine(entry) << '\n';
    }

    // Pseudo-terminals are not reported here: the system lists only devices
    // with a driver behind them.
    const QList<QSerialPortInfo> found = QSerialPortInfo::availablePorts();
    out << "Serial devices on this system:";
    if (found.isEmpty()) {
        out << " none\n";
        return;
    }
    out << '\n';
    for (const QSerialPortInfo& info : found) {
        SerialDevice device;
        device.location = info.systemLocation();
        device.description = info.description();
        device.manufacturer = info.manufacturer();
        device.serialNumber = info.serialNumber();
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            device.vendor = info.vendorIdentifier();
            device.product = info.productIdentifier();
        }
        QString line = QStringLiteral("  ") + describeDevice(device);
        // No break after a match: a device that several entries open gets a tag for each. Paths
        // are compared as exact text.
        for (const PortEntry& entry : table) {
            if (QString::fromStdString(entry.device) == device.location) {
                line += QStringLiteral("  [COM%1]").arg(entry.number);
            }
        }
        out << line << '\n';
    }
}
