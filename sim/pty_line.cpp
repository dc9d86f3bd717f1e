/*
 * Sets up a pseudo-terminal that stands in for a serial port, raw and with a non-blocking master,
 * and publishes a device under a COMn symbolic link. Both classes work the same way: one call does
 * the setup and reports failure as false plus a text, and the destructor undoes whatever that call
 * got done. They share no state; the path the terminal reports is the kind of target the link
 * takes.
 */
#include "pty_line.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "serial/port_names.h"

namespace fs = std::filesystem;

namespace sim {

namespace {

// A rate outside the list falls back to 9600: 14400, for example, gives B9600.
speed_t speedConstant(int baud) {
    switch (baud) {
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B9600;
    }
}

// Reads errno, so it has to be called right after the failed call, before another one overwrites
// it.
std::string terminalError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

PtyLine::~PtyLine() {
    // A descriptor of -1 was never opened. When open() stops halfway, the master alone may be set,
    // so each is checked by itself.
    if (slave_ >= 0) {
        ::close(slave_);
    }
    if (master_ >= 0) {
        ::close(master_);
    }
}

bool PtyLine::open(int baud, std::string& error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        error = terminalError("cannot make a pseudo-terminal");
        return false;
    }
    // Both calls have to succeed before the slave can be opened by its name.
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = terminalError("cannot unlock the pseudo-terminal");
        return false;
    }
    char name[128] = {};
    if (ptsname_r(master_, name, sizeof name) != 0) {
        error = terminalError("cannot name the pseudo-terminal");
        return false;
    }
    device_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error = terminalError("cannot open " + device_);
        return false;
    }
    // Raw from the start: no echo of the tool's requests back to it, no line
    // editing, no translation of bytes such as 0x0D.
    struct termios settings {};
    if (tcgetattr(slave_, &settings) != 0) {
        error = terminalError("cannot read the settings of " + device_);
        return false;
    }
    cfmakeraw(&settings);
    cfsetispeed(&settings, speedConstant(baud));
    cfsetospeed(&settings, speedConstant(baud));
    if (tcsetattr(slave_, TCSANOW, &settings) != 0) {
        error = terminalError("cannot set " + device_ + " raw");
        return false;
    }
    // The present flags are read first so that only O_NONBLOCK is added. It applies to the master:
    // a read with nothing waiting there returns at once instead of blocking.
    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = terminalError("cannot make the pseudo-terminal non-blocking");
        return false;
    }
    return true;
}

int PtyLine::toolBaud() const {
    // On Linux, asking the master for its terminal settings yields those of the slave side, which
    // are the ones the tool changes.
    return terminalBaud(master_);
}

PortLink::~PortLink() {
    // An empty path means create() never succeeded, so there is no link of ours to remove.
    if (link_.empty()) {
        return;
    }
    // Another program may have put its own link here since: leave that one.
    std::error_code error;
    if (fs::is_symlink(link_, error) && fs::read_symlink(link_, error) == target_) {
        fs::remove(link_, error);
    }
}

bool PortLink::create(int port, const std::string& target, std::string& error) {
    const fs::path folder = portFolder();
    const fs::path link = folder / ("COM" + std::to_string(port));
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure) {
        error = "cannot make the port folder " + folder.string() + ": " + failure.message();
        return false;
    }
    // is_symlink looks at the link itself while exists follows it, so a link that passes the first
    // test and fails the second points nowhere.
    if (fs::is_symlink(link, failure)) {
        if (fs::exists(link, failure)) {
            error = link.string() + " already links to " +
                    fs::read_symlink(link, failure).string() +
                    "; remove it first to put the simulated module there";
            return false;
        }
        fs::remove(link, failure);  // stale: its device is gone
    } else if (fs::exists(fs::symlink_status(link, failure))) {
        error = link.string() + " exists and is not a link; remove it first";
        return false;
    }
    fs::create_symlink(target, link, failure);
    if (failure) {
        error = "cannot link " + link.string() + " to " + target + ": " + failure.message();
        return false;
    }
    // Remembered only once the link is made, so the destructor never touches one that create()
    // refused to replace.
    link_ = link;
    target_ = target;
    return true;
}

}  // namespace sim
