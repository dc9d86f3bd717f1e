#pragma once

#include <array>
#include <cstdint>

#include "modbus/protocol.h"

namespace sim {

// The calibration parameters, in register order 0x0A01..0x0A08 (read back as
// registers 2..9). Their start values are the carbon monoxide preset.
struct Parameters {
    std::array<std::uint16_t, kParameterCount> values{10000, 5813, 12000, 0, 10000, 1000, 2, 0};
    std::uint16_t voltageLow() const { return values[1]; }
    std::uint16_t voltageHigh() const { return values[2]; }
    std::uint16_t rangeLow() const { return values[3]; }
    std::uint16_t rangeHigh() const { return values[4]; }
    std::uint16_t displayCalibration() const { return values[5]; }
};

}  // namespace sim
