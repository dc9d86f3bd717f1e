#pragma once

#include <cstdint>

// How long bytes take on the line: 8N1, so ten bits a character.

inline constexpr int kBitsPerCharacter = 10;

// The time `bytes` characters take at `baud`, rounded up to the microsecond.
std::int64_t lineTimeUs(int bytes, int baud);

// The quiet the line needs before a request: 3.5 characters, so that the
// module sees the request as a frame of its own.
std::int64_t silentIntervalUs(int baud);

// How long to wait for a reply from the moment the request is written: the
// request and the reply on the line, plus the module's turnaround.
std::int64_t replyTimeoutUs(int requestBytes, int replyBytes, int baud, std::int64_t turnaroundUs);
