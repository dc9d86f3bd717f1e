#include "qtserial/serial_port.h"

#include <QMetaObject>
#include <QString>

#include <algorithm>
#include <chrono>

#ifdef Q_OS_UNIX
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qtserial/tty.h"
#endif

#include "client/line_timing.h"
#include "serial/line_settings.h"
#include "serial/port_names.h"

QtCommPort::QtCommPort(QObject* parent) : QObject(parent) {
    connect(&port_, &QSerialPort::readyRead, this, &QtCommPort::takeArrivedBytes);
    connect(&port_, &QSerialPort::errorOccurred, this, &QtCommPort::portFailed);
    rest_.setSingleShot(true);
    rest_.setTimerType(Qt::PreciseTimer);
    connect(&rest_, &QTimer::timeout, this, &QtCommPort::stopResting);
}

QtCommPort::~QtCommPort() {
    // The port is a member and goes after this object's own parts: let it say
    // nothing more on its way out.
    QObject::disconnect(&port_, nullptr, this, nullptr);
    port_.close();
}

bool QtCommPort::setCommPort(std::int16_t number) {
    if (port_.isOpen() || number < 1 || number > 255) {
        return false;
    }
    portNumber_ = number;
    return true;
}

bool QtCommPort::setSettings(const std::string& settings) {
    const std::optional<int> baud = rateOfSettings(settings);
    if (!baud) {
        return false;
    }
    if (port_.isOpen() && !applyLine(*baud)) {
        // The device would not take the rate: it goes on with the old one.
        applyLine(baud_);
        return false;
    }
    baud_ = *baud;
    settings_ = settings;
    return true;
}

bool QtCommPort::applyLine(int baud) {
    const bool applied = port_.setBaudRate(baud) && port_.setDataBits(QSerialPort::Data8) &&
                         port_.setParity(QSerialPort::NoParity) &&
                         port_.setStopBits(QSerialPort::OneStop);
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
    const bool opened = applyLine(baud_) && port_.open(QIODevice::ReadWrite);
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
    // rate its driver lacks): setting it again tells.
    if (!applyLine(baud_)) {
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
    readWatch_ = nullptr;
    for (QSocketNotifier* watch : port_.findChildren<QSocketNotifier*>()) {
        if (watch->type() == QSocketNotifier::Read) {
            readWatch_ = watch;
        }
    }
    wakeAtThreshold();
    return true;
}

void QtCommPort::close() {
    if (!port_.isOpen()) {
        return;
    }
    stopResting();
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
    if (port_.isOpen() && (wakeAt_ > 0 || resting_)) {
        const int waiting = tty::bytesWaiting(int(port_.handle())).value_or(0);
        heldBack = resting_ || waiting < wakeAt_ ? waiting : 0;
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
    stopResting();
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
    if (resting_) {
        takeHeldBytes();
    }
    if (port_.isOpen() && port_.bytesAvailable() > 0) {
        buffer_.append(port_.read(port_.bytesAvailable()));
    }
    std::vector<std::uint8_t> bytes(buffer_.begin(), buffer_.end());
    buffer_.clear();
    emptied();
    return bytes;
}

void QtCommPort::emptied() {
    // Below any threshold now: the next time it is reached is a new event.
    receiveArmed_ = true;
    stopResting();
    wakeAtThreshold();
}

void QtCommPort::wakeAtThreshold() {
#ifdef Q_OS_UNIX
    // QSerialPort reads whatever the device has each time the event loop
    // sees it readable, so a reply arriving at line speed ran the event loop
    // once per byte, for nothing until the threshold was there. VMIN is the
    // number of bytes still missing to the threshold, so that the device
    // turns readable once they are all in, and 0 (as QSerialPort opens it)
    // when nothing is missing; a hang-up is still reported at once. What it
    // saves on a pseudo-terminal and on a USB adapter: docs/performance.md
    // ("One wake-up per reply"). With VMIN above 0 a read that finds nothing
    // (discardInput flushed what the event loop had seen) fails with EAGAIN,
    // a ResourceError, instead of returning 0: see portFailed.
    if (!port_.isOpen()) {
        return;
    }
    // Before anything has come VMIN is 1: the first byte wakes the port, and
    // the rest is slept through (sleepThroughTheRest).
    const qint64 taken = takenCount();
    const qint64 missing = threshold_ > 0 ? threshold_ - taken : 0;
    const qint64 wakeAt = missing > 1 && taken == 0 && readWatch_ ? 1 : missing;
    const int wanted = int(std::clamp<qint64>(wakeAt, 0, tty::kMostWakeUpBytes));
    // A device that refuses keeps waking per byte: only dearer, not wrong.
    if (wanted != wakeAt_ && tty::setWakeUpAt(int(port_.handle()), wanted)) {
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
    // Exactly what QSerialPort holds: readAll() would first size a block of
    // its whole read chunk, every time. With nothing held (a read that
    // failed, see portFailed), readAll() calls into the device, which makes
    // QSerialPort watch it again.
    const qint64 held = port_.bytesAvailable();
    buffer_.append(held > 0 ? port_.read(held) : port_.readAll());
    if (held > 0) {
        sleepThroughTheRest();
    }
    wakeAtThreshold();
    scheduleEvents();
}

void QtCommPort::sleepThroughTheRest() {
    // Even with VMIN at the bytes still missing, the tty layer wakes a
    // process polling the device at every byte that arrives, only to find it
    // not readable yet: on a pseudo-terminal a reply's every byte cost a
    // context switch. The missing bytes come at most one a character time,
    // so the last of them is not there before all but one character times
    // from now (rounded down): the device goes unwatched until then, and
    // VMIN wakes the port once they are all in. On a USB adapter that hands
    // a reply on in chunks, the rest is slept through the same way. The
    // watch is QSerialPort's own notifier, found when the port opens; were it
    // not there the port would only wake per byte again. Costs and savings:
    // docs/performance.md ("CPU per reading, beside mbpoll").
    const qint64 missing = threshold_ - takenCount();
    if (threshold_ <= 0 || missing < 2 || !readWatch_) {
        return;
    }
    const std::int64_t restMs = lineTimeUs(int(missing - 1), baud_) / 1000;
    if (restMs < 1) {
        return;
    }
    readWatch_->setEnabled(false);
    resting_ = true;
    rest_.start(std::chrono::milliseconds(restMs));
}

void QtCommPort::takeHeldBytes() {
    // A read while the watch rests (the client's wait ran out, and its timer
    // came in the same turn of the event loop as the rest's end) gets what
    // the device holds too: VMIN off for a look that does not wait.
    stopResting();
#ifdef Q_OS_UNIX
    if (!tty::setWakeUpAt(int(port_.handle()), 0)) {
        return;
    }
    wakeAt_ = 0;
#endif
    port_.waitForReadyRead(0);
}

void QtCommPort::stopResting() {
    rest_.stop();
    if (resting_ && readWatch_ && port_.isOpen()) {
        readWatch_->setEnabled(true);
    }
    resting_ = false;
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
    stopResting();
    port_.close();
    port_.clearError();
    deviceLostDue_ = true;
    scheduleEvents();
}

bool QtCommPort::deviceGone() const {
#ifdef Q_OS_UNIX
    return tty::deviceGone(int(port_.handle()), devicePath_);
#else
    return true;  // no way to tell here: every failure counts as the device lost
#endif
}

bool QtCommPort::receiveDue() const {
    // Only bytes that input() will return count: the device may hold more
    // that the event loop has not brought in yet.
    return receiveArmed_ && threshold_ > 0 && takenCount() >= threshold_;
}

void QtCommPort::scheduleEvents() {
    // Nothing falls due but through a call here, so a look with nothing due
    // is not queued: each would cost the event loop a wake-up of its own.
    if (scheduled_ || (!receiveDue() && !deviceLostDue_)) {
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
    if (receiveDue()) {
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
