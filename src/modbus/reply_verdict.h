#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "modbus/frame.h"

// What a reply is, held against the request it should answer. Every check on
// a reply ends in one of these, and everything that reports on replies (the
// light, the link statistics, the record, the module client) reads it.
enum class ReplyVerdict : std::uint8_t {
    Accepted,       // whole, intact, from the station asked, with the function asked
    Incomplete,     // cut short: fewer bytes than the reply's own layout needs
    BadCrc,         // damaged on the line
    Exception,      // the module refused the request (ReplyCheck::exceptionCode says why)
    OtherStation,   // intact, but from a station the request did not go to
    OtherFunction,  // intact, but answering another function
};

struct ReplyCheck {
    ReplyVerdict verdict = ReplyVerdict::Incomplete;
    std::uint8_t exceptionCode = 0;  // with ReplyVerdict::Exception

    bool accepted() const { return verdict == ReplyVerdict::Accepted; }
    bool operator==(const ReplyCheck&) const = default;
};

// A short English name of the verdict, for logs, JSON and the command line.
std::string_view verdictName(ReplyVerdict verdict);

// Whether `station` may answer the request: its own station, or any station
// 1 to 250 when it went to station 250, whoever is on the bus.
bool isFromRequestedStation(const Frame& request, std::uint8_t station);

// Holds a reply against its request. A read (any function but 6) is answered
// in the register layout (station, function, byte count B, B bytes, CRC), a
// write by the 8-byte echo, a refusal by station, function with the exception bit, code, CRC.
// Bytes after the reply's end are not looked at. The CRC is checked first:
// the station and function of a damaged reply mean nothing.
ReplyCheck checkReply(const Frame& request, std::span<const std::uint8_t> reply);

// The length of the reply its first three bytes announce, in checkReply's
// layout: the bytes checkReply needs before it can tell more than Incomplete.
std::size_t replyLength(const Frame& request, std::span<const std::uint8_t, 3> header);

// The same, with the reply read in the register layout whatever the function:
// the window's register read sends the function code as typed and reads
// whatever comes back that way.
ReplyCheck checkRegisterReply(const Frame& request, std::span<const std::uint8_t> reply);
