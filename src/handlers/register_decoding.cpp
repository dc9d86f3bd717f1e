#include "handlers/register_decoding.h"

#include <cstddef>
#include <optional>

#include "form/field_number.h"

std::string scaledNumberText(std::uint32_t value, int decimals) {
    std::uint32_t divisor = 1;
    for (int d = 0; d < decimals; ++d) {
        divisor *= 10;
    }
    std::string text = std::to_string(value / divisor);
    std::uint32_t fraction = value % divisor;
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

std::optional<std::int64_t> registerFieldOffset(const std::string& startText) {
    const std::optional<double> start = fieldNumber(startText);
    if (!start) {
        return 0;
    }
    const std::optional<std::int32_t> n = wholeAs<std::int32_t>(integerPart(*start));
    if (!n) {
        return std::nullopt;
    }
    return *n == 0 ? 0 : (std::int64_t(*n) - 1) * 2;
}

namespace {

// The concentration as the decimals field asks for it; nothing for a number
// of decimals the module does not have.
std::optional<std::string> concentrationText(std::uint32_t value, const std::string& decimalsText) {
    const std::optional<double> decimals = fieldNumber(decimalsText);
    if (!decimals) {
        return scaledNumberText(value, 2);
    }
    if (*decimals == 0) {
        return scaledNumberText(value, 0);
    }
    if (*decimals == 1) {
        return scaledNumberText(value, 1);
    }
    if (*decimals == 2) {
        return scaledNumberText(value, 2);
    }
    return std::nullopt;
}

}  // namespace

void decodeRegisterData(Form& form, std::span<const std::uint8_t> reply) {
    const std::size_t byteCount = reply[2];
    const std::optional<std::int64_t> offset = registerFieldOffset(form.txtStartID);
    const std::int64_t fields = std::int64_t(form.txtValue.size());

    std::int64_t k = 0;
    for (std::size_t i = 3; i <= byteCount + 1; i += 2, ++k) {
        std::uint32_t value = 256u * reply[i] + reply[i + 1];
        // The module reports an unset register as FFFF.
        if (value > 65534) {
            value = 0;
        }
        if (offset) {
            const std::int64_t t = k + *offset;
            if (t == 0) {
                if (auto text = concentrationText(value, form.txtValue[8])) {
                    form.txtValue[0] = *text;
                }
            } else if (t > 0 && t < fields) {
                form.txtValue[std::size_t(t)] = scaledNumberText(value, 0);
            }
        }
        // The colour goes on the register's position, not on its target.
        if (k < fields) {
            form.txtValueForeColor[std::size_t(k)] = kBlack;
        }
    }
}
