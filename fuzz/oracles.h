#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "form/form.h"

// What the fuzz targets hold the handlers to, written apart from the code
// under test: a CRC by table, the rules for a reply that answers a request
// spelled out again. A broken rule prints what was seen and aborts, which
// libFuzzer reports as a crash with the input that caused it.

#define FUZZ_REQUIRE(condition)                                                          \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                \
        }                                                                                \
    } while (false)

namespace oracle {

inline std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned n = 0; n < 256; ++n) {
            unsigned c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
            }
            t[n] = std::uint16_t(c);
        }
        return t;
    }();
    unsigned crc = 0xFFFF;
    for (std::uint8_t b : bytes) {
        crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF];
    }
    return std::uint16_t(crc);
}

// Whether the first `whole` bytes end in the CRC of those before, low byte first.
inline bool closedByCrc(std::span<const std::uint8_t> bytes, std::size_t whole) {
    const std::uint16_t crc = crc16(bytes.first(whole - 2));
    return bytes[whole - 2] == (crc & 0xFF) && bytes[whole - 1] == (crc >> 8);
}

// Every request on the wire is 8 bytes closed by its CRC.
inline bool isWellFormedRequest(const std::vector<std::uint8_t>& frame) {
    return frame.size() == 8 && closedByCrc(frame, 8);
}

inline bool stationAnswers(const Frame& request, std::uint8_t station) {
    if (request[0] == 250) {
        return station >= 1 && station <= 250;
    }
    return station == request[0];
}

// The function of the request, without the exception bit, from the station asked.
inline bool answersFunction(const Frame& request, std::span<const std::uint8_t> reply) {
    return reply.size() >= 2 && stationAnswers(request, reply[0]) && reply[1] == request[1] &&
           (reply[1] & 0x80) == 0;
}

// A register reply whose values may land in the grid.
inline bool mayDecodeRegisters(const Frame& request, std::span<const std::uint8_t> reply) {
    if (reply.size() < 3 || !answersFunction(request, reply)) {
        return false;
    }
    const std::size_t whole = 5 + std::size_t(reply[2]);
    return reply.size() >= whole && closedByCrc(reply, whole);
}

// The address a reply of kind 5 (address change) or 6 (address read,
// parameter write) may put into the address fields.
inline std::optional<std::uint8_t> mayTakeAddress(int kind, const Frame& request,
                                                  std::span<const std::uint8_t> reply) {
    const std::size_t at = kind == 5 ? 3 : 0;
    std::size_t whole = 8;  // a write's echo
    if (kind == 5) {
        whole = 6;  // the module's own reply to an address change
    } else if (request[1] == 3) {
        whole = 5 + 2 * std::size_t(request[4] * 256 + request[5]);
    }
    if (reply.size() <= at || reply.size() < 2 || reply[1] != request[1] ||
        (reply[1] & 0x80) != 0) {
        return std::nullopt;
    }
    // A module whose address changed may answer from the new one.
    const bool fromStation =
        stationAnswers(request, reply[0]) || (kind == 5 && reply[0] == request[5]);
    if (!fromStation) {
        return std::nullopt;
    }
    if (reply[at] < 1 || reply[at] > 250) {
        return std::nullopt;
    }
    if (reply.size() >= whole && !closedByCrc(reply, whole)) {
        return std::nullopt;
    }
    return reply[at];
}

inline std::string hexText(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += ' ';
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The window after one event of the serial component, against the window
// before it: counted; for received bytes shown, and decoded only where the
// reply answers the request that was sent; nothing else touched.
inline void checkEvent(const Form& before, const Form& after, bool received,
                       std::span<const std::uint8_t> reply) {
    const std::int32_t count = before.RecvCount == std::numeric_limits<std::int32_t>::max()
                                   ? before.RecvCount
                                   : before.RecvCount + 1;
    FUZZ_REQUIRE(after.RecvCount == count);
    FUZZ_REQUIRE(after.lblErrCounter == std::to_string(count));

    // Everything but what an event may change stays as it was.
    Form rest = after;
    rest.RecvCount = before.RecvCount;
    rest.lblErrCounter = before.lblErrCounter;
    rest.txtState = before.txtState;
    rest.light = before.light;
    rest.txtValue = before.txtValue;
    rest.txtValueForeColor = before.txtValueForeColor;
    rest.txtSetID[0] = before.txtSetID[0];
    rest.txtStationID = before.txtStationID;
    rest.lastReplyCheck = before.lastReplyCheck;
    FUZZ_REQUIRE(rest == before);

    const bool valuesKept =
        after.txtValue == before.txtValue && after.txtValueForeColor == before.txtValueForeColor;
    const bool addressKept =
        after.txtSetID[0] == before.txtSetID[0] && after.txtStationID == before.txtStationID;
    if (!received) {
        FUZZ_REQUIRE(valuesKept && addressKept);
        FUZZ_REQUIRE(after.txtState == before.txtState && after.light == before.light);
        FUZZ_REQUIRE(after.lastReplyCheck == before.lastReplyCheck);
        return;
    }
    FUZZ_REQUIRE(after.txtState == hexText(reply));

    const int kind = before.ReplyKind;
    if (kind == 1) {
        FUZZ_REQUIRE(addressKept);
        if (mayDecodeRegisters(before.lastRequest, reply)) {
            FUZZ_REQUIRE(after.light == StatusLight::Green);
        } else {
            FUZZ_REQUIRE(valuesKept);
            FUZZ_REQUIRE(after.light == StatusLight::Red);
        }
    } else if (kind == 5 || kind == 6) {
        FUZZ_REQUIRE(valuesKept);
        if (const auto address = mayTakeAddress(kind, before.lastRequest, reply)) {
            FUZZ_REQUIRE(after.txtSetID[0] == std::to_string(*address));
            FUZZ_REQUIRE(after.txtStationID == std::to_string(*address));
            FUZZ_REQUIRE(after.light == StatusLight::Green);
        } else {
            FUZZ_REQUIRE(addressKept);
            FUZZ_REQUIRE(after.light == StatusLight::Red);
        }
    } else {
        FUZZ_REQUIRE(valuesKept && addressKept);
        FUZZ_REQUIRE(after.light == StatusLight::Green);
    }
}

}  // namespace oracle
