/*
 * Turns the text of the main window's parameter fields into register values, and those into a
 * range, giving nothing as soon as one step fails.
 */
#include "qt/tools/form_values.h"

#include "form/field_number.h"

std::optional<std::uint16_t> parameterShown(const Form& form, std::size_t i) {
    const std::optional<double> number = fieldNumber(form.txtValue[i + kFirstParameterField]);
    // A fraction is refused here, as 12.5 differs from its integer part 12; wholeAs then converts
    // to the 16-bit type.
    return number && integerPart(*number) == *number ? wholeAs<std::uint16_t>(*number)
                                                     : std::nullopt;
}

std::optional<ParameterValues> parametersShown(const Form& form) {
    ParameterValues values{};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        const std::optional<std::uint16_t> value = parameterShown(form, i);
        if (!value) {
            return std::nullopt;
        }
        values[i] = *value;
    }
    return values;
}

std::optional<ShownRange> rangeShown(const Form& form) {
    const std::optional<ParameterValues> values = parametersShown(form);
    if (!values) {
        return std::nullopt;
    }
    const Result<ShownRange> range = shownRange(*values);
    // The reason for a failure is dropped; callers learn only that there is no range.
    return range ? std::optional(*range) : std::nullopt;
}
