#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <string>
#include <string_view>

#include "qtserial/tty.h"

// A pseudo-terminal pair held open for a test: its slave stands for a serial
// device (/dev/pts/N) until the pair is closed; the test plays the other end
// of the line on the master. openpty() lives in libutil.
class PseudoTerminal {
public:
    PseudoTerminal() {
        char name[PATH_MAX] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) == 0) {
            path_ = name;
        }
    }
    ~PseudoTerminal() { close(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool valid() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    // Both ends closed: the device node goes away.
    void close() {
        for (int* fd : {&master_, &slave_}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

    // The slave carries bytes as a serial device does (no echo, no line
    // editing, no byte translated), also before the program under test opens
    // it, and the master never blocks the test.
    bool makeRaw() {
        termios line{};
        if (tcgetattr(slave_, &line) != 0) {
            return false;
        }
        cfmakeraw(&line);
        return tcsetattr(slave_, TCSANOW, &line) == 0 &&
               fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) == 0;
    }

    // Sets the slave's speed to one of the line's rates, as a program would.
    bool setBaud(int baud) {
        const std::optional<speed_t> speed = tty::speedOfBaud(baud);
        termios line{};
        if (!speed || tcgetattr(slave_, &line) != 0) {
            return false;
        }
        cfsetispeed(&line, *speed);
        cfsetospeed(&line, *speed);
        return tcsetattr(slave_, TCSANOW, &line) == 0;
    }

    // The line as the program set it, seen from the master.
    termios line() const {
        termios seen{};
        tcgetattr(master_, &seen);
        return seen;
    }

    // The rate the program set, when it is one of the line's rates and the
    // same both ways.
    std::optional<int> baudSeen() const {
        const termios seen = line();
        if (cfgetispeed(&seen) != cfgetospeed(&seen)) {
            return std::nullopt;
        }
        return tty::baudOfSpeed(cfgetospeed(&seen));
    }

    // Writes bytes on the line towards the program.
    bool send(std::string_view bytes) const {
        return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Whether the slave's input queue holds bytes, waiting up to `waitMs` for
    // them to get there.
    bool slaveHasInput(int waitMs = 2000) const {
        pollfd fd{slave_, POLLIN, 0};
        return ::poll(&fd, 1, waitMs) == 1;
    }

    // Bytes sent from the master that nobody on the slave side has read yet;
    // nothing when the slave cannot say. Linux hands bytes written on the
    // master to the slave on a kernel worker, so right after a write they may
    // be neither waiting nor read; polling a slave that holds nothing waits
    // for that hand-over, so 0 means every byte sent has been read.
    std::optional<int> waitingOnSlave() const {
        slaveHasInput(0);
        return tty::bytesWaiting(slave_);
    }

    // The other end goes away, as when a USB adapter is pulled out: the
    // slave stays open here, and hangs up.
    void closeMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

    int masterFd() const { return master_; }
    int slaveFd() const { return slave_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};
