/*
 * Decides when a stream of readings has settled. add() keeps a sliding window of samples, from
 * which the slope and spread are worked out afresh at each call, and stable() holds both against
 * limits fixed at construction. Readings must be added in time order, and restart() forgets them
 * all.
 */
#include "procedures/stability.h"

#include <algorithm>
#include <cmath>

// Percentages become limits in the readings' unit: with a span of 50, 1 % a minute allows a slope
// of 0.5 and 2 % a spread of 1.
StabilityWatch::StabilityWatch(const StabilityRule& rule, double rangeSpan)
    : rule_(rule),
      slopeLimit_(rangeSpan * rule.slopePercentPerMinute / 100),
      spreadLimit_(rangeSpan * rule.spreadPercent / 100) {}

void StabilityWatch::restart() {
    firstMs_.reset();
    window_.clear();
}

void StabilityWatch::add(std::int64_t ms, double value) {
    if (!firstMs_) {
        firstMs_ = ms;
    }
    window_.push_back({ms, value});
    // A sample exactly windowMs old stays. The one just added is never older than the limit, so
    // the loop stops before the window is empty.
    while (window_.front().ms < ms - rule_.windowMs) {
        window_.pop_front();
    }
}

std::optional<double> StabilityWatch::slopePerMinute() const {
    if (window_.size() < 2) {
        return std::nullopt;
    }
    // Least squares about the window's own origin, so that times since 1970
    // do not swamp the differences that matter.
    const double n = double(window_.size());
    const std::int64_t origin = window_.front().ms;
    double meanT = 0;
    double meanV = 0;
    for (const Sample& s : window_) {
        meanT += double(s.ms - origin) / 60'000;
        meanV += s.value;
    }
    meanT /= n;
    meanV /= n;
    double sumTT = 0;
    double sumTV = 0;
    for (const Sample& s : window_) {
        const double t = double(s.ms - origin) / 60'000 - meanT;
        sumTT += t * t;
        sumTV += t * (s.value - meanV);
    }
    // All samples at one time give no line to fit, and the division below would be by zero.
    if (sumTT == 0) {
        return std::nullopt;
    }
    return sumTV / sumTT;
}

double StabilityWatch::spread() const {
    if (window_.empty()) {
        return 0;
    }
    const auto [low, high] =
        std::minmax_element(window_.begin(), window_.end(),
                            [](const Sample& a, const Sample& b) { return a.value < b.value; });
    return high->value - low->value;
}

bool StabilityWatch::coversWindow() const {
    // Measured from the first reading since restart(), not from the window's front: trimming
    // usually leaves the front less than windowMs old.
    return firstMs_ && !window_.empty() && window_.back().ms - *firstMs_ >= rule_.windowMs;
}

bool StabilityWatch::stable() const {
    const std::optional<double> slope = slopePerMinute();
    return coversWindow() && slope && std::abs(*slope) <= slopeLimit_ && spread() <= spreadLimit_;
}
