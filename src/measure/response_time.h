#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "measure/trend_series.h"

// How fast a sensor answers a step of gas. The user marks "通气" when the gas
// goes on and "稳定" once the reading has settled. The step runs from the
// concentration shown at the first mark to the mean of the readings of the
// last 10 s before the second; T50 and T90 are the times from the first mark
// to the first reading that reached 50 % and 90 % of that step (upwards or
// downwards). Readings come at the polling interval, so the times are those of
// readings, not interpolated between them.
struct ResponseTimes {
    std::int64_t t50Ms;
    std::int64_t t90Ms;
};

// Why no times came out, in the words the window shows.
struct NoResponseTimes {
    std::string reason;
};

using ResponseResult = std::variant<ResponseTimes, NoResponseTimes>;

// The last 10 s before the second mark stand for the settled value.
inline constexpr std::int64_t kSettledWindowMs = 10'000;

ResponseResult responseTimes(const TrendSeries& series, std::int64_t gasAppliedMs,
                             std::int64_t settledMs);
