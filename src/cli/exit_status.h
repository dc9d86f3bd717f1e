#pragma once

// What gasbench-cli's exit status tells a script.
namespace ExitStatus {
inline constexpr int Done = 0;        // done and verified; diff: the module matches; scan: found
inline constexpr int Failed = 1;      // no answer, refused, a read-back or diff differs, none found
inline constexpr int Usage = 2;       // a bad command line, name, value or file; nothing was sent
inline constexpr int PortClosed = 3;  // the port could not be opened
}  // namespace ExitStatus
