#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "modbus/crc16.h"
#include "sim/module.h"

// Requests as a master sends them to the simulated module, and the module
// they go to, for the tests of the module library.
namespace simtest {

using Bytes = std::vector<std::uint8_t>;

// The first six bytes of a request, closed with their CRC.
inline Bytes request(std::initializer_list<int> head) {
    Bytes bytes;
    for (int b : head) {
        bytes.push_back(static_cast<std::uint8_t>(b));
    }
    appendCrc(bytes);
    return bytes;
}

inline Bytes readRequest(int station, int start, int count) {
    return request({station, 3, start >> 8, start & 0xFF, count >> 8, count & 0xFF});
}

inline Bytes writeRequest(int station, int reg, int value) {
    return request({station, 6, reg >> 8, reg & 0xFF, value >> 8, value & 0xFF});
}

inline Bytes hex(const char* text) {
    const QByteArray raw = QByteArray::fromHex(text);
    return Bytes(raw.begin(), raw.end());
}

inline QByteArray shown(const std::optional<sim::Reply>& reply) {
    if (!reply) {
        return "(silence)";
    }
    return QByteArray(reinterpret_cast<const char*>(reply->bytes.data()),
                      qsizetype(reply->bytes.size()))
        .toHex(' ');
}

inline constexpr int kBaud = 9600;
inline constexpr std::uint64_t kNow = 12'345;

// A module at address 1 on 9600 baud with the given faults.
inline sim::Module moduleWith(sim::Faults faults = {}, std::uint64_t seed = 7) {
    sim::Settings settings;
    settings.address = 1;
    settings.baud = kBaud;
    settings.seed = seed;
    settings.faults = faults;
    return sim::Module(settings);
}

// The registers 2 to 9 a module starts with.
inline const std::array<int, 8> kCoPreset{10000, 5813, 12000, 0, 10000, 1000, 2, 0};

}  // namespace simtest
