#include "serial/line_settings.h"

#include <charconv>

bool isLineRate(int baud) {
    return std::ranges::any_of(kLineRates,
                               [baud](const LineRate& rate) { return rate.baud == baud; });
}

std::optional<int> rateOfSettings(std::string_view settings) {
    int baud = 0;
    const auto [end, error] =
        std::from_chars(settings.data(), settings.data() + settings.size(), baud);
    // Only the very text the rate gives: no sign, no leading zero, no blank,
    // no other character format.
    if (error != std::errc{} || !isLineRate(baud) || settingsOfRate(baud) != settings) {
        return std::nullopt;
    }
    return baud;
}

std::string settingsOfRate(int baud) {
    return std::to_string(baud) + ",N,8,1";
}
