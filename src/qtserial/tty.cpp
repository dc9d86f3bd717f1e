/*
 * Translates between baud rates and termios speeds through one table, searched by either column,
 * and asks an open descriptor how much input is queued and whether its device is still there.
 * Nothing is kept between calls, and the descriptor stays the caller's to close. A rate, speed or
 * count that cannot be given comes back as an empty optional.
 */
#include "qtserial/tty.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <utility>

#include "serial/line_settings.h"

namespace tty {

namespace {

constexpr std::array<std::pair<int, speed_t>, 7> kSpeeds{{
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
}};

static_assert(std::ranges::all_of(kLineRates,
                                  [](const LineRate& rate) {
                                      // Exactly one, not at least one: the search stops at the
                                      // first match, so a second entry for a baud would never be
                                      // used.
                                      return std::ranges::count(kSpeeds, rate.baud,
                                                                &std::pair<int, speed_t>::first) ==
                                             1;
                                  }),
              "every rate of the line needs its termios speed, once");

static_assert(kMostWakeUpBytes == std::numeric_limits<cc_t>::max(), "VMIN is one byte");

}  // namespace

std::optional<speed_t> speedOfBaud(int baud) {
    const auto found = std::ranges::find(kSpeeds, baud, &std::pair<int, speed_t>::first);
    if (found == kSpeeds.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<int> baudOfSpeed(speed_t speed) {
    const auto found = std::ranges::find(kSpeeds, speed, &std::pair<int, speed_t>::second);
    if (found == kSpeeds.end()) {
        return std::nullopt;
    }
    return found->first;
}

std::optional<int> bytesWaiting(int fd) {
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0) {
        return std::nullopt;
    }
    return waiting;
}

bool deviceGone(int fd, const std::string& path) {
    // A hung-up device says so at once, to poll and to tcgetattr.
    pollfd device{fd, POLLIN, 0};
    // The zero timeout makes this a look, not a wait; poll reports these three flags though only
    // POLLIN is asked for.
    if (::poll(&device, 1, 0) < 0 || (device.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return true;
    }
    termios line{};
    // Other errors, such as ENOTTY from a descriptor that is no terminal, do not count as gone.
    if (::tcgetattr(fd, &line) != 0 &&
        (errno == EIO || errno == ENXIO || errno == ENODEV || errno == EBADF)) {
        return true;
    }
    struct stat node {};
    return ::stat(path.c_str(), &node) != 0 &&
           (errno == ENOENT || errno == ENODEV || errno == ENXIO);
}

}  // namespace tty
