#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The settings text of a port ("9600,N,8,1"): the rate's decimal digits and
// the module's character format, no parity, 8 data bits, 1 stop bit. No other
// format exists on this line, so no other text is a line setting.

// Every rate a port here is set to, slowest first. The module speaks the four
// the window offers; the simulated module also serves the faster ones, so
// that benchmarks can run the line faster than any module.
struct LineRate {
    int baud;
    bool offered;  // in the window's list, and spoken by the module
};
inline constexpr std::array<LineRate, 7> kLineRates{{
    {2400, true},
    {4800, true},
    {9600, true},
    {19200, true},
    {38400, false},
    {57600, false},
    {115200, false},
}};

// The rates the window offers and the module speaks, slowest first.
inline constexpr auto kOfferedRates = [] {
    std::array<int, std::size_t(std::ranges::count_if(kLineRates, &LineRate::offered))> rates{};
    std::size_t next = 0;
    for (const LineRate& rate : kLineRates) {
        if (rate.offered) {
            rates[next++] = rate.baud;
        }
    }
    return rates;
}();

// Whether `baud` is one of kLineRates.
bool isLineRate(int baud);

// The rate a settings text names, when the text is exactly the settings of
// one of kLineRates; nothing for any other text.
std::optional<int> rateOfSettings(std::string_view settings);

// The settings text for a rate: "9600,N,8,1".
std::string settingsOfRate(int baud);
