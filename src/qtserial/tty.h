#pragma once

#include <termios.h>

#include <optional>
#include <string>

// The POSIX terminal calls the serial component needs beside QSerialPort, and
// the speed constants of the line's rates for everyone who sets a terminal
// (tests, benchmarks, the simulated module): standard C++ and POSIX only.
namespace tty {

// The termios speed of one of the line's rates (serial/line_settings.h);
// nothing for any other rate.
std::optional<speed_t> speedOfBaud(int baud);

// The line's rate a termios speed stands for; nothing for any other speed.
std::optional<int> baudOfSpeed(speed_t speed);

// With VTIME 0, the tty layer reports the device readable only once `bytes`
// are waiting (0: as soon as one is); reads still take what is there without
// blocking. False when the device refuses or `bytes` is more than VMIN
// holds, and nothing changed. Defined in tty_wake_up.cpp.
inline constexpr int kMostWakeUpBytes = 255;
bool setWakeUpAt(int fd, int bytes);

// The bytes the device holds that no read has taken yet; nothing when it
// cannot say.
std::optional<int> bytesWaiting(int fd);

// Whether the device behind `fd`, opened as `path`, went away: hung up (the
// other end of a pseudo-terminal closed, an adapter pulled out) or its node
// gone from /dev.
bool deviceGone(int fd, const std::string& path);

}  // namespace tty
