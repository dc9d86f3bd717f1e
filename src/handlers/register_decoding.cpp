/*
 * Turns the registers of a read reply into text in the form's value fields. The start-address
 * field decides which field the first register goes to, and each later register goes one field
 * further. Field 0 is formatted with the decimals shown in field 8, the others as plain scaled
 * numbers.
 */
#include "handlers/register_decoding.h"

#include <cstddef>
#include <optional>

#include "client/reading_text.h"
#include "form/field_number.h"

std::optional<std::int64_t> registerFieldOffset(const std::string& startText) {
    const std::optional<double> start = fieldNumber(startText);
    if (!start) {
        return 0;
    }
    const std::optional<std::int32_t> n = wholeAs<std::int32_t>(integerPart(*start));
    if (!n) {
        return std::nullopt;
    }
    // Starts 0 and 1 both lead to field 0; start 3 gives (3 - 1) * 2 = 4.
    return *n == 0 ? 0 : (std::int64_t(*n) - 1) * 2;
}

namespace {

// The concentration as the decimals field asks for it (2 when it shows no
// number); nothing for a number of decimals the module does not have.
std::optional<std::string> concentrationField(std::uint32_t value,
                                              const std::string& decimalsText) {
    const std::optional<double> decimals = fieldNumber(decimalsText);
    if (!decimals) {
        return shownConcentrationText(value, 2);
    }
    if (*decimals != 0 && *decimals != 1 && *decimals != 2) {
        return std::nullopt;
    }
    return shownConcentrationText(value, static_cast<std::uint32_t>(*decimals));
}

}  // namespace

void decodeRegisterData(Form& form, std::span<const std::uint8_t> reply) {
    const std::size_t byteCount = reply[2];
    const std::optional<std::int64_t> offset = registerFieldOffset(form.txtStartID);
    const std::int64_t fields = std::int64_t(form.txtValue.size());

    std::int64_t k = 0;
    // A byte count of 8 gives four registers, at 3, 5, 7 and 9; the reply must hold byteCount + 3
    // bytes.
    for (std::size_t i = 3; i <= byteCount + 1; i += 2, ++k) {
        const std::uint32_t value = shownRegister(256u * reply[i] + reply[i + 1]);
        if (offset) {
            const std::int64_t t = k + *offset;
            if (t == 0) {
                // Field 8 still shows its earlier text here, because k only rises and this reply
                // can reach that field only later.
                if (auto text = concentrationField(value, form.txtValue[8])) {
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
