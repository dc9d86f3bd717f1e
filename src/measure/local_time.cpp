/*
 * Gives wall-clock moments in the machine's time zone, as text with the UTC offset and as a
 * calendar date. The Windows branches are needed because its tm has no offset field and its
 * localtime_s takes the arguments the other way round.
 */
#include "measure/local_time.h"

#include <cstdio>
#include <ctime>

std::string isoLocalTime(std::int64_t epochMs) {
    // Floor division, so a moment before 1970 still gets 0..999 ms.
    std::int64_t seconds = epochMs / 1000;
    std::int64_t ms = epochMs % 1000;
    // For -1 the division gives 0 s and -1 ms; this makes it -1 s and 999 ms.
    if (ms < 0) {
        ms += 1000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    long offsetSeconds = 0;
#ifdef _WIN32
    localtime_s(&local, &t);
    std::tm utc{};
    gmtime_s(&utc, &t);
    // mktime reads both as local time, so their difference is the offset; with unlike daylight
    // flags it would be off by the summer-time shift.
    utc.tm_isdst = local.tm_isdst;
    offsetSeconds = static_cast<long>(std::difftime(std::mktime(&local), std::mktime(&utc)));
#else
    localtime_r(&t, &local);
    offsetSeconds = local.tm_gmtoff;
#endif
    // The sign is taken off first so that hours and minutes both print positive: -12600 s becomes
    // "-03:30".
    const char sign = offsetSeconds < 0 ? '-' : '+';
    const long offset = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<int>(ms), sign, offset / 3600,
                  (offset / 60) % 60);
    return text;
}

std::chrono::year_month_day localToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return std::chrono::year{local.tm_year + 1900} /
           std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
           std::chrono::day{static_cast<unsigned>(local.tm_mday)};
}
