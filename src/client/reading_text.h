#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/module_client.h"
#include "client/parameters.h"
#include "modbus/protocol.h"

// A reading as text: how the main window's value fields and the command line
// show the registers of a module.

// A register value (0 to 65535) divided by 10^decimals (decimals 0, 1 or 2),
// in its shortest decimal form: 123 with 1 gives "12.3", 5 with 2 gives "0.05",
// 1200 with 2 gives "12". Built from the integer's digits, so no rounding of a
// binary fraction can show a wrong last digit.
std::string scaledNumberText(std::uint32_t value, int decimals);

// The concentration register scaled by the decimals the module names, in the
// shortest form the window shows ("28.14", "30" for 3000 with 2); nothing when
// it names more than 2, which no reading can be scaled by.
std::optional<std::string> shownConcentrationText(std::uint32_t value, std::uint32_t decimals);

// A register as the window takes it: the module reports an unset register as
// FFFF, which shows as 0.
constexpr std::uint32_t shownRegister(std::uint32_t value) {
    return value > 65534 ? 0 : value;
}

// The concentration as the module means it: its register with the last
// `decimals` digits after the point, every one of them shown, so that
// readings stand in a column ("3.20" above "3.23"). Nothing when the module
// names more than 2 decimals, which no reading can be scaled by.
std::optional<std::string> concentrationText(const ModuleReading& reading);

// The ten registers of a reading as the window's value fields show them after
// a read of all ten from register 0: the concentration scaled by the decimals
// of the same reading, the others whole, an unset register as 0. With
// decimals above 2 the concentration field keeps the "0" it shows before any
// read.
std::array<std::string, kReadableRegisters> shownValueTexts(const ModuleReading& reading);

// The ten registers by the captions the window gives their fields, top to
// bottom: the concentration, the voltage and the eight parameters.
inline constexpr std::array<std::string_view, kReadableRegisters> kRegisterCaptions = {
    "气体浓度",
    "电压值",
    kParameters[0].caption,
    kParameters[1].caption,
    kParameters[2].caption,
    kParameters[3].caption,
    kParameters[4].caption,
    kParameters[5].caption,
    kParameters[6].caption,
    kParameters[7].caption,
};
