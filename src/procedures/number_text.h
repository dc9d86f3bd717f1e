#pragma once

#include <chrono>
#include <string>

// Numbers and days in messages and records: as short as they stay exact to
// six significant digits ("50", "49.85", "0.001"), and dates as 2027-03-31.
std::string numberText(double value);
std::string dateText(std::chrono::year_month_day day);
