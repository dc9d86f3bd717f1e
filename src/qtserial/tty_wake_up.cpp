// Kept apart, as the definition of tty::setWakeUpAt (qtserial/tty.h):
// <asm/termbits.h>, whose termios is the kernel's own, cannot share a file
// with <termios.h>, which tty.h includes.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <limits>

namespace tty {

bool setWakeUpAt(int fd, int bytes);

bool setWakeUpAt(int fd, int bytes) {
    // The kernel's calls, not tcgetattr and tcsetattr: glibc's tcsetattr
    // reads the settings before and after setting them, four calls where
    // two do, and the port sets VMIN a few times for every reply.
    struct termios line {};
    if (bytes < 0 || bytes > std::numeric_limits<cc_t>::max() || ::ioctl(fd, TCGETS, &line) != 0) {
        return false;
    }
    line.c_cc[VMIN] = static_cast<cc_t>(bytes);
    line.c_cc[VTIME] = 0;
    return ::ioctl(fd, TCSETS, &line) == 0;
}

}  // namespace tty
