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
    {"range-coefficient", "量程系数", kFirstParameterRegister + 0},
    {"voltage-low", "量程电压下限", kFirstParameterRegister + 1},
    {"voltage-high", "量程电压上限", kFirstParameterRegister + 2},
    {"range-low", "量程范围下限", kFirstParameterRegister + 3},
    {"range-high", "量程范围上限", kFirstParameterRegister + 4},
    {"display-calibration", "显示值校准", kFirstParameterRegister + 5},
    {"decimals", "小数点数", kFirstParameterRegister + 6},
    {"unit-type", "单位类型", kFirstParameterRegister + 7},
}};

inline constexpr std::size_t kVoltageLowParameter = 1;
inline constexpr std::size_t kVoltageHighParameter = 2;
inline constexpr std::size_t kDecimalsParameter = 6;
inline constexpr std::size_t kUnitTypeParameter = 7;
static_assert(kParameters[kVoltageLowParameter].name == "voltage-low");
static_assert(kParameters[kVoltageHighParameter].name == "voltage-high");

// The parameters are read after the concentration and the voltage.
inline constexpr std::uint16_t kFirstParameterReadRegister = kVoltageRegister + 1;

// One value per parameter, in the order of kParameters.
using ParameterValues = std::array<std::uint16_t, kParameterCount>;

// The parameter of that name, by its place in kParameters.
std::optional<std::size_t> parameterIndex(std::string_view name);

// The unit the unit-type parameter names: 0 ppm, 1 %; empty for any other.
std::string_view unitText(std::uint16_t unitType);
