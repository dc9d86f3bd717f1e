/*
 * Turns register values into text with integer division and remainder. shownValueTexts replaces
 * unset registers by 0 and passes the concentration through shownConcentrationText to
 * scaledNumberText, which drops trailing zeros; concentrationText is separate and scales the raw
 * register, keeping every decimal.
 */
#include "client/reading_text.h"

std::string scaledNumberText(std::uint32_t value, int decimals) {
    std::uint32_t divisor = 1;
    for (int d = 0; d < decimals; ++d) {
        divisor *= 10;
    }
    std::string text = std::to_string(value / divisor);
    std::uint32_t fraction = value % divisor;
    // Must return before the trimming below: with every digit a zero, that loop would empty the
    // string and call back() on it.
    if (fraction == 0) {
        return text;
    }
    // Fraction digits with their leading zeros (5 of 100 is ".05"), then
    // without the trailing ones (120 of 100 is "1.2").
    std::string digits(static_cast<std::size_t>(decimals), '0');
    for (std::size_t i = digits.size(); i-- > 0;) {
        digits[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    while (digits.back() == '0') {
        digits.pop_back();
    }
    return text + "." + digits;
}

std::optional<std::string> shownConcentrationText(std::uint32_t value, std::uint32_t decimals) {
    if (decimals > 2) {
        return std::nullopt;
    }
    return scaledNumberText(value, static_cast<int>(decimals));
}

std::optional<std::string> concentrationText(const ModuleReading& reading) {
    const std::uint16_t decimals = reading.parameters[kDecimalsParameter];
    if (decimals > 2) {
        return std::nullopt;
    }
    const std::uint32_t divisor = decimals == 0 ? 1 : decimals == 1 ? 10 : 100;
    std::string text = std::to_string(reading.concentration / divisor);
    if (decimals > 0) {
        // Adding the divisor holds the leading zeros: 305 with 2 decimals gives 100 + 5 = 105, and
        // dropping the 1 leaves "05", so "3.05".
        const std::string fraction = std::to_string(divisor + reading.concentration % divisor);
        text += "." + fraction.substr(1);
    }
    return text;
}

std::array<std::string, kReadableRegisters> shownValueTexts(const ModuleReading& reading) {
    std::array<std::string, kReadableRegisters> texts;
    // The decimals go in as read, so an unset register, 65535, counts as above 2 and yields "0".
    texts[kConcentrationRegister] = shownConcentrationText(shownRegister(reading.concentration),
                                                           reading.parameters[kDecimalsParameter])
                                        .value_or("0");
    texts[kVoltageRegister] = std::to_string(shownRegister(reading.voltage));
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        texts[kFirstParameterReadRegister + i] =
            std::to_string(shownRegister(reading.parameters[i]));
    }
    return texts;
}
