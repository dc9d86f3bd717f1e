#include "measure/response_time.h"

#include <algorithm>

ResponseResult responseTimes(const TrendSeries& series, std::int64_t gasAppliedMs,
                             std::int64_t settledMs) {
    // The value at the first mark is the reading the window showed then.
    const std::size_t afterMark = series.firstAtOrAfter(gasAppliedMs + 1);
    if (afterMark == 0) {
        return NoResponseTimes{"通气时还没有读数"};
    }
    const double start = series.concentrationAt(afterMark - 1);

    const std::size_t end = series.firstAtOrAfter(settledMs + 1);
    const std::int64_t windowStart = std::max(gasAppliedMs + 1, settledMs - kSettledWindowMs + 1);
    const std::size_t settledFrom = std::max(afterMark, series.firstAtOrAfter(windowStart));
    if (settledFrom >= end) {
        return NoResponseTimes{"稳定前10秒内没有读数"};
    }
    double sum = 0;
    for (std::size_t i = settledFrom; i < end; ++i) {
        sum += series.concentrationAt(i);
    }
    const double settled = sum / double(end - settledFrom);
    if (settled == start) {
        return NoResponseTimes{"浓度没有变化"};
    }

    // Whole percent, multiplied before dividing: 90 % of a step of -80 is
    // exactly -72, so a reading of exactly that level counts as reaching it.
    auto firstReaching = [&](int percent) -> std::int64_t {
        const double level = start + (settled - start) * percent / 100;
        for (std::size_t i = afterMark; i < end; ++i) {
            const double value = series.concentrationAt(i);
            if (settled > start ? value >= level : value <= level) {
                return series.msAt(i) - gasAppliedMs;
            }
        }
        // The mean of the last readings is reached by at least one of them.
        return series.msAt(end - 1) - gasAppliedMs;
    };
    return ResponseTimes{firstReaching(50), firstReaching(90)};
}
