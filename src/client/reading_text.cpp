#include "client/reading_text.h"

#include "client/parameters.h"

std::optional<std::string> concentrationText(const ModuleReading& reading) {
    const std::uint16_t decimals = reading.parameters[kDecimalsParameter];
    if (decimals > 2) {
        return std::nullopt;
    }
    const std::uint32_t divisor = decimals == 0 ? 1 : decimals == 1 ? 10 : 100;
    std::string text = std::to_string(reading.concentration / divisor);
    if (decimals > 0) {
        const std::string fraction = std::to_string(divisor + reading.concentration % divisor);
        text += "." + fraction.substr(1);
    }
    return text;
}
