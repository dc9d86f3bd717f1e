#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// A moment as ISO 8601 local time with milliseconds and the offset from UTC,
// as the record file writes it: "2026-12-13T09:05:07.042+08:00".
std::string isoLocalTime(std::int64_t epochMs);

// Today on the operator's calendar, for a cylinder's expiry.
std::chrono::year_month_day localToday();
