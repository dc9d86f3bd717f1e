#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "modbus/protocol.h"

// The module's eight calibration parameters: the name files, the command line
// and JSON use, the caption of the window's row, and the register written.
struct ParameterInfo {
    std::string_view name;
    std::string_view caption;
    std::uint16_t writeRegister;
};

inline constexpr std::array<ParameterInfo, kParameterCount> kParameters = {{
    {"range-coefficient", "量程系数", 0x0A01},
    {"voltage-low", "量程电压下限", 0x0A02},
    {"voltage-high", "量程电压上限", 0x0A03},
    {"range-low", "量程范围下限", 0x0A04},
    {"range-high", "量程范围上限", 0x0A05},
    {"display-calibration", "显示值校准", 0x0A06},
    {"decimals", "小数点数", 0x0A07},
    {"unit-type", "单位类型", 0x0A08},
}};

inline constexpr std::size_t kDecimalsParameter = 6;
inline constexpr std::size_t kUnitTypeParameter = 7;

// The parameters are read after the concentration and the voltage.
inline constexpr std::uint16_t kFirstParameterReadRegister = kVoltageRegister + 1;

// One value per parameter, in the order of kParameters.
using ParameterValues = std::array<std::uint16_t, kParameterCount>;

// The parameter of that name, by its place in kParameters.
std::optional<std::size_t> parameterIndex(std::string_view name);

// The unit the unit-type parameter names: 0 ppm, 1 %; empty for any other.
std::string_view unitText(std::uint16_t unitType);
