// Kept apart: <asm/termbits.h> (for TCGETS2, which gives the speeds as
// numbers) cannot share a file with <termios.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sim {

int terminalBaud(int fd) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return 0;
    }
    // An input speed of 0 means "as the output".
    if (settings.c_ispeed != 0 && settings.c_ispeed != settings.c_ospeed) {
        return 0;
    }
    return static_cast<int>(settings.c_ospeed);
}

}  // namespace sim
