#include "qtserial/serial_port.h"

#include <QMetaObject>
#include <QString>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>

#include "serial/port_names.h"

namespace {

// A whole positive number in plain decimal digits, no sign and no leading zero.
std::optional<qint32> positiveDecimal(std::string_view text) {
    if (text.empty() || text.front() == '0') {
        return std::nullopt;
    }
    qint32 value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

QtCommPort::QtCommPort(QObject* parent) : QObject(parent) {
    connect(&port_, &QSerialPort::readyRead, this, &QtCommPort::takeArrivedBytes);
    connect(&port_, &QSerialPort::errorOccurred, this, &QtCommPort::portFailed);
}

QtCommPort::~QtCommPort() {
    // The port is a member and goes after this object's own parts: let it say
    // nothing more on its way out.
    QObject::disconnect(&port_, nullptr, this, nullptr);
    port_.close();
}

std::optional<QtCommPort::Line> QtCommPort::parseSettings(const std::string& settings) {
    std::vector<std::string_view> fields;
    std::string_view rest = settings;
    for (;;) {
        const auto comma = rest.find(',');
        fields.push_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    if (fields.size() != 4) {
        return std::nullopt;
    }

    Line line;
    const auto baud = positiveDecimal(fields[0]);
    if (!baud) {
        return std::nullopt;
    }
    line.baudRate = *baud;

    if (fields[1] == "N") {
        line.parity = QSerialPort::NoParity;
    } else if (fields[1] == "E") {
        line.parity = QSerialPort::EvenParity;
    } else if (fields[1] == "O") {
        line.parity = QSerialPort::OddParity;
    } else if (fields[1] == "M") {
        line.parity = QSerialPort::MarkParity;
    } else if (fields[1] == "S") {
        line.parity = QSerialPort::SpaceParity;
    } else {
        return std::nullopt;
    }

    if (fields[2] == "5") {
        line.dataBits = QSerialPort::Data5;
    } else if (fields[2] == "6") {
        line.dataBits = QSerialPort::Data6;
    } else if (fields[2] == "7") {
        line.dataBits = QSerialPort::Data7;
    } else if (fields[2] == "8") {
        line.dataBits = QSerialPort::Data8;
    } else {
        return std::nullopt;
    }

    if (fields[3] == "1") {
        line.stopBits = QSerialPort::OneStop;
    } else if (fields[3] == "1.5") {
        line.stopBits = QSerialPort::OneAndHalfStop;
    } else if (fields[3] == "2") {
        line.stopBits = QSerialPort::TwoStop;
    } else {
        return std::nullopt;
    }
    return line;
}

bool QtCommPort::setCommPort(std::int16_t number) {
    if (port_.isOpen() || number < 1 || number > 255) {
        return false;
    }
    portNumber_ = number;
    return true;
}

bool QtCommPort::setSettings(const std::string& settings) {
    const auto line = parseSettings(settings);
    if (!line) {
        return false;
    }
    if (port_.isOpen() && !applyLine(*line)) {
        // The device would not take the new line (1.5 stop bits outside
        // Windows, a rate the driver refuses): it goes on with the old one.
        applyLine(line_);
        port_.clearError();
        return false;
    }
    line_ = *line;
    settings_ = settings;
    return true;
}

bool QtCommPort::applyLine(const Line& line) {
#ifndef Q_OS_WIN
    // termios has no 1.5 stop bits; QSerialPort would quietly send one.
    if (line.stopBits == QSerialPort::OneAndHalfStop) {
        return false;
    }
#endif
    const bool applied = port_.setBaudRate(line.baudRate) && port_.setDataBits(line.dataBits) &&
                         port_.setParity(line.parity) && port_.setStopBits(line.stopBits);
    port_.clearError();
    return applied;
}

bool QtCommPort::open() {
    if (port_.isOpen()) {
        return false;
    }
    const auto device = portDevicePath(portNumber_);
    if (!device) {
        return false;  // a link that points nowhere names no device
    }
    // Opening the canonical path makes QSerialPort's lock file the same for
    // every name of the device, so another program holding it refuses us.
    port_.setPortName(QString::fromStdString(*device));
    devicePath_ = *device;
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // On a closed port the setters only keep the line for open().
    const bool opened = applyLine(line_) && port_.open(QIODevice::ReadWrite);
#ifdef Q_OS_UNIX
    if (!opened && ::access(device->c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
        // The window's message cannot say why; a user not in the device's
        // group (dialout) learns it here, in the system's words.
        std::fprintf(stderr, "gasbench: cannot open %s: %s\n", device->c_str(),
                     std::strerror(errno));
    }
#endif
    port_.clearError();
    if (!opened) {
        return false;  // missing, held by another program, or not a terminal: stays closed
    }
    // QSerialPort opens even when the device refused part of the line (a
    // pseudo-terminal takes 8 data bits only): setting it again tells.
    if (!applyLine(line_)) {
        port_.close();
        port_.clearError();
        return false;
    }
    // Whatever reached the device before we opened it answers no request of ours.
    port_.clear(QSerialPort::Input);
    port_.clearError();
    buffer_.clear();
    receiveArmed_ = true;
    wakeAt_ = 0;
    wakeAtThreshold();
    return true;
}

void QtCommPort::close() {
    if (!port_.isOpen()) {
        return;
    }
    port_.close();
    port_.clearError();
}

// What input() returns now: the bytes the event loop has brought in.
qint64 QtCommPort::takenCount() const {
    return buffer_.size() + (port_.isOpen() ? port_.bytesAvailable() : 0);
}

int QtCommPort::inBufferCount() const {
    qint64 heldBack = 0;
#ifdef Q_OS_UNIX
    // Fewer bytes than VMIN wait in the device until the rest comes; more
    // are on their way in through the event loop and not counted yet.
    int waiting = 0;
    if (port_.isOpen() && wakeAt_ > 0 && ::ioctl(int(port_.handle()), FIONREAD, &waiting) == 0 &&
        waiting < wakeAt_) {
        heldBack = waiting;
    }
#endif
    return int(takenCount() + heldBack);
}

void QtCommPort::discardInput() {
    buffer_.clear();
    if (port_.isOpen()) {
        // Also what the driver and QSerialPort hold and readyRead has not brought yet.
        port_.clear(QSerialPort::Input);
        port_.clearError();
    }
    emptied();
}

void QtCommPort::setRThreshold(std::int16_t bytes) {
    threshold_ = bytes;
    receiveArmed_ = true;
    wakeAtThreshold();
    // Bytes already buffered may reach the new threshold; the event follows
    // once the caller has finished.
    scheduleEvents();
}

bool QtCommPort::output(std::span<const std::uint8_t> bytes) {
    if (!port_.isOpen()) {
        return false;
    }
    // QSerialPort sends from the event loop; a write that fails there closes
    // the port and raises the device-lost event.
    const auto size = qint64(bytes.size());
    return port_.write(reinterpret_cast<const char*>(bytes.data()), size) == size;
}

std::vector<std::uint8_t> QtCommPort::input() {
    if (port_.isOpen()) {
        buffer_.append(port_.readAll());
    }
    std::vector<std::uint8_t> bytes(buffer_.begin(), buffer_.end());
    buffer_.clear();
    emptied();
    return bytes;
}

void QtCommPort::emptied() {
    // Below any threshold now: the next time it is reached is a new event.
    receiveArmed_ = true;
    wakeAtThreshold();
}

void QtCommPort::wakeAtThreshold() {
#ifdef Q_OS_UNIX
    // QSerialPort reads whatever the device has each time the event loop
    // sees it readable, so a reply arriving at line speed ran the event loop
    // once per byte, 25 times for a ten-register reply, for nothing until the
    // threshold was there. In raw mode with VTIME 0 the tty layer reports the
    // device readable only once VMIN bytes are in (reads stay non-blocking and
    // take what is there; a hang-up is still reported at once), so VMIN is
    // the number of bytes still missing to the threshold, and 0 (as
    // QSerialPort opens it) when nothing is missing. Measured on a
    // pseudo-terminal: poll returns about 4 times a cycle instead of 33 (the
    // kernel still wakes the thread inside poll for each byte). A USB adapter
    // hands bytes over in chunks after its latency timer; there it saves the
    // chunks before the last. With VMIN above 0 a read that finds nothing
    // (discardInput flushed what the event loop had seen) fails with EAGAIN,
    // a ResourceError, instead of returning 0: not the device gone.
    if (!port_.isOpen()) {
        return;
    }
    const qint64 missing = threshold_ > 0 ? threshold_ - takenCount() : 0;
    const int wanted = int(std::clamp<qint64>(missing, 0, 255));
    if (wanted == wakeAt_) {
        return;
    }
    termios line{};
    const int device = int(port_.handle());
    if (::tcgetattr(device, &line) != 0) {
        return;  // the wake-ups stay as they were: only dearer, not wrong
    }
    line.c_cc[VMIN] = cc_t(wanted);
    line.c_cc[VTIME] = 0;
    if (::tcsetattr(device, TCSANOW, &line) == 0) {
        wakeAt_ = wanted;
    }
#endif
}

void QtCommPort::setEventsHeld(bool held) {
    held_ = held;
    if (!held_) {
        scheduleEvents();
    }
}

void QtCommPort::takeArrivedBytes() {
    if (!port_.isOpen()) {
        return;
    }
    buffer_.append(port_.readAll());
    wakeAtThreshold();
    scheduleEvents();
}

void QtCommPort::portFailed(QSerialPort::SerialPortError error) {
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError &&
        error != QSerialPort::WriteError) {
        return;  // DTR/RTS refused by a pseudo-terminal and the like: the line still works
    }
    if (!port_.isOpen()) {
        return;
    }
    if (!deviceGone()) {
        // The event loop saw bytes waiting, then discardInput flushed them
        // from the driver before QSerialPort's read came: that read finds
        // nothing, and QSerialPort names it by whatever errno last held, a
        // ReadError or, when it was EAGAIN from another read of the event
        // loop, a ResourceError ("Resource temporarily unavailable"). Both
        // come often in a burst of noise. The line is fine.
        port_.clearError();
        if (error == QSerialPort::ResourceError) {
            // QSerialPort stops watching the device after a ResourceError
            // until the next read; the port would hear nothing more. That
            // read comes once QSerialPort has finished its own.
            QMetaObject::invokeMethod(this, &QtCommPort::takeArrivedBytes, Qt::QueuedConnection);
        }
        return;
    }
    // A failing device stays failing (a closed pty reports ReadError without
    // end): close it now and raise one event. Bytes that came before stay readable.
    buffer_.append(port_.readAll());
    port_.close();
    port_.clearError();
    deviceLostDue_ = true;
    scheduleEvents();
}

bool QtCommPort::deviceGone() const {
#ifdef Q_OS_UNIX
    // A device that went away (a closed pseudo-terminal, a pulled adapter) is
    // hung up and says so at once; its node may be gone from /dev as well.
    const int fd = int(port_.handle());
    pollfd device{fd, POLLIN, 0};
    if (::poll(&device, 1, 0) < 0 || (device.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return true;
    }
    termios line{};
    if (::tcgetattr(fd, &line) != 0 &&
        (errno == EIO || errno == ENXIO || errno == ENODEV || errno == EBADF)) {
        return true;
    }
    struct stat node {};
    return ::stat(devicePath_.c_str(), &node) != 0 &&
           (errno == ENOENT || errno == ENODEV || errno == ENXIO);
#else
    return true;  // no way to tell here: every failure counts as the device lost
#endif
}

void QtCommPort::scheduleEvents() {
    if (scheduled_) {
        return;
    }
    scheduled_ = true;
    QMetaObject::invokeMethod(this, &QtCommPort::raiseDueEvent, Qt::QueuedConnection);
}

void QtCommPort::raiseDueEvent() {
    scheduled_ = false;
    if (held_ || raising_) {
        return;  // releasing the hold, or the end of the running event, looks again
    }
    // Only bytes that input() will return count: the device may hold more
    // that the event loop has not brought in yet.
    if (receiveArmed_ && threshold_ > 0 && takenCount() >= threshold_) {
        receiveArmed_ = false;
        raise(CommEvent::Receive);
    } else if (deviceLostDue_) {
        deviceLostDue_ = false;
        raise(CommEvent::DeviceLost);
    }
}

void QtCommPort::raise(std::int16_t kind) {
    event_ = kind;
    if (onComm_) {
        struct Raising {
            bool& flag;
            explicit Raising(bool& f) : flag(f) { flag = true; }
            ~Raising() { flag = false; }
        } raising(raising_);
        onComm_();
    }
    // Anything else that fell due goes on a later turn of the event loop.
    scheduleEvents();
}
