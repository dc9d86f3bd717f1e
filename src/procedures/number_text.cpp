/*
 * Writes numbers and calendar days as text and reads a day back; dayFromText accepts what dateText
 * writes for a valid day in the years 0 to 9999.
 */
#include "procedures/number_text.h"

#include <cstdio>
#include <sstream>

std::string numberText(double value) {
    // Default stream format: six significant digits, no trailing zeros, so 1234567 comes out as
    // 1.23457e+06.
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string dateText(std::chrono::year_month_day day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(day.year()), unsigned(day.month()),
                  unsigned(day.day()));
    return text;
}

std::optional<std::chrono::year_month_day> dayFromText(std::string_view text) {
    const auto digits = [&text](std::size_t from, std::size_t count) -> std::optional<unsigned> {
        unsigned value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            value = value * 10 + unsigned(text[i] - '0');
        }
        return value;
    };
    // The length is tested first because digits() and the two dash tests index the view without a
    // bounds check.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const std::optional<unsigned> year = digits(0, 4);
    const std::optional<unsigned> month = digits(5, 2);
    const std::optional<unsigned> day = digits(8, 2);
    if (!year || !month || !day) {
        return std::nullopt;
    }
    // The digits can still name a day that does not exist: 2027-02-29 parses, and ok() then turns
    // it away.
    const std::chrono::year_month_day date{std::chrono::year{int(*year)},
                                           std::chrono::month{*month}, std::chrono::day{*day}};
    return date.ok() ? std::optional(date) : std::nullopt;
}
