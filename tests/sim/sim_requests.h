#pragma once

#include <QByteArray>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "sim/module.h"

// Requests as a master sends them to the simulated module, for its tests.
namespace simtest {

using Bytes = std::vector<std::uint8_t>;

// The first six bytes of a request, closed with their CRC.
inline Bytes request(std::initializer_list<int> head) {
    Bytes bytes;
    for (int b : head) {
        bytes.push_back(static_cast<std::uint8_t>(b));
    }
    sim::appendCrc(bytes);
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

}  // namespace simtest
