#pragma once

#include <array>
#include <string_view>

// The parameters a module is given for a gas, as text the way the window's
// fields show them: the main window's preset buttons fill them in and
// gasbench-cli's preset command writes them, so both give a module the same
// parameters.
struct GasPreset {
    std::string_view gas;                    // as the window's button names it (cmdDefault(index))
    std::array<std::string_view, 8> values;  // the eight parameters, in the order of kParameters
    std::string_view unit;                   // the unit label (lblDanWei(0)), or empty to leave it
};

// CO, NH3, H2S, CO2, O2, the buttons from left to right. NH3 really is 10000
// throughout, and no preset sets the unit back to ppm once O2 has made it "%".
inline constexpr std::array<GasPreset, 5> kGasPresets = {{
    {"CO", {"10000", "5813", "12000", "0", "10000", "1000", "2", "0"}, {}},
    {"NH3", {"10000", "10000", "10000", "10000", "10000", "10000", "10000", "0"}, {}},
    {"H2S", {"10000", "5813", "12000", "0", "10000", "1000", "2", "0"}, {}},
    {"CO2", {"10000", "5813", "12000", "0", "10000", "1000", "2", "0"}, {}},
    {"O2", {"10000", "0", "14000", "0", "2600", "1000", "2", "1"}, "%"},
}};
