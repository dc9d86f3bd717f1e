/*
 * Finds a parameter's place in kParameters by its exact, case-sensitive name, and separately turns
 * a unit-type value into the unit's text.
 */
#include "client/parameters.h"

std::optional<std::size_t> parameterIndex(std::string_view name) {
    for (std::size_t i = 0; i < kParameters.size(); ++i) {
        if (kParameters[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

std::string_view unitText(std::uint16_t unitType) {
    switch (unitType) {
        case 0:
            return "ppm";
        case 1:
            return "%";
        default:
            return {};
    }
}
