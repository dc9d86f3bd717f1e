#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How long bytes take on the line: 8N1, so ten bits a character.

// The rates the module speaks.
inline constexpr std::array<int, 4> kModuleRates = {2400, 4800, 9600, 19200};

inline constexpr int kBitsPerCharacter = 10;

// The time `bytes` characters take at `baud`, rounded up to the microsecond.
std::int64_t lineTimeUs(int bytes, int baud);

// The quiet the line needs before a request: 3.5 characters, so that the
// module sees the request as a frame of its own.
std::int64_t silentIntervalUs(int baud);

// How long to wait for a reply from the moment the request is written: the
// request and the reply on the line, plus the module's turnaround.
std::int64_t replyTimeoutUs(int requestBytes, int replyBytes, int baud, std::int64_t turnaroundUs);

// The rate named by a port's settings text ("9600,N,8,1"), if it names one.
std::optional<int> rateOfSettings(std::string_view settings);

// The settings text for a rate, in the module's framing: "9600,N,8,1".
std::string settingsOfRate(int baud);
