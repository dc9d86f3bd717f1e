#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Numbers and days in messages and records: as short as they stay exact to
// six significant digits ("50", "49.85", "0.001"), and dates as 2027-03-31.
std::string numberText(double value);
std::string dateText(std::chrono::year_month_day day);

// YYYY-MM-DD, a day that is in the calendar; nothing for any other text.
std::optional<std::chrono::year_month_day> dayFromText(std::string_view text);
