#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "qtserial/tty.h"

// gasbench-sim running on a pseudo-terminal, with its port folder in a
// temporary configuration folder of its own.
class SimProcess {
public:
    QTemporaryDir config;
    QProcess process;
    QString device;       // the first line's
    QStringList devices;  // every line's, in the order of the --port options

    QString portFolder() const { return config.path() + "/gasbench/ports"; }

    // Starts the module and waits for the device paths it prints, one for
    // each of its `lines`; false (with the reason logged) when they do not
    // come.
    bool start(const QStringList& arguments, int lines = 1) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", config.path());
        process.setProcessEnvironment(environment);
        process.start(GASBENCH_SIM, arguments);
        if (!process.waitForStarted(5000)) {
            qWarning() << "gasbench-sim did not start:" << process.errorString();
            return false;
        }
        while (devices.size() < lines) {
            while (!process.canReadLine()) {
                if (!process.waitForReadyRead(5000)) {
                    qWarning() << "no device path from gasbench-sim:"
                               << process.readAllStandardError();
                    return false;
                }
            }
            devices << QString::fromUtf8(process.readLine()).trimmed();
            if (!devices.back().startsWith("/dev/")) {
                return false;
            }
        }
        device = devices.front();
        return true;
    }

    void signal(int number) const { ::kill(pid_t(process.processId()), number); }

    // Stops it with `number` and returns its exit status (-1 if it would not stop).
    int stop(int number = SIGTERM) {
        if (process.state() == QProcess::NotRunning) {
            return process.exitCode();
        }
        signal(number);
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    ~SimProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// The tool's end of the line: the device opened raw at one of the line's
// rates, as a serial port library would.
class RawLine {
public:
    RawLine() = default;
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;
    ~RawLine() { close(); }

    bool open(const QString& device, int baud) {
        const std::optional<speed_t> speed = tty::speedOfBaud(baud);
        if (!speed) {
            return false;
        }
        fd_ = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) {
            return false;
        }
        termios settings{};
        tcgetattr(fd_, &settings);
        cfmakeraw(&settings);
        cfsetispeed(&settings, *speed);
        cfsetospeed(&settings, *speed);
        return tcsetattr(fd_, TCSANOW, &settings) == 0;
    }

    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    bool send(const std::vector<std::uint8_t>& bytes) const {
        return ::write(fd_, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }

    // What arrives until `count` bytes are there or `waitMs` has passed.
    std::vector<std::uint8_t> receive(std::size_t count, int waitMs) const {
        std::vector<std::uint8_t> bytes;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (bytes.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd readable{fd_, POLLIN, 0};
            if (poll(&readable, 1, int(left.count())) <= 0) {
                break;
            }
            std::uint8_t chunk[256];
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got > 0) {
                bytes.insert(bytes.end(), chunk, chunk + got);
            }
        }
        return bytes;
    }

private:
    int fd_ = -1;
};
