/*
 * Keeps a time-ordered queue of readings and thins a span of it for drawing. Because append never
 * lets a time run backwards, view can find its span by binary search and meet the points of one
 * column as a single run.
 */
#include "measure/recent_trace.h"

#include <algorithm>

RecentTrace::RecentTrace(std::int64_t keptMs, std::size_t capacity)
    : keptMs_(keptMs), capacity_(std::max<std::size_t>(1, capacity)) {}

void RecentTrace::append(std::int64_t ms, float value) {
    if (!points_.empty()) {
        ms = std::max(ms, points_.back().ms);
    }
    points_.push_back({ms, value});
    // With a keptMs of zero or more, the point just added meets neither condition, so the loop
    // stops before the queue is empty and front() stays valid.
    while (points_.size() > capacity_ || points_.front().ms < ms - keptMs_) {
        points_.pop_front();
    }
}

std::vector<RecentTrace::Point> RecentTrace::view(std::int64_t fromMs, std::int64_t toMs,
                                                  int columns) const {
    std::vector<Point> shown;
    if (columns <= 0 || toMs <= fromMs) {
        return shown;
    }
    const auto first = std::ranges::lower_bound(points_, fromMs, {}, &Point::ms);
    const auto last = std::ranges::lower_bound(first, points_.end(), toMs, {}, &Point::ms);
    const std::int64_t width = toMs - fromMs;
    // Integer division rounds down: with 4 columns over 1000 to 2000, a point at 1249 gives 249 *
    // 4 / 1000 = 0 and one at 1250 gives 1.
    const auto columnOf = [&](const Point& p) { return (p.ms - fromMs) * columns / width; };
    for (auto begin = first; begin != last;) {
        const std::int64_t column = columnOf(*begin);
        auto low = begin;
        auto high = begin;
        auto end = begin;
        for (; end != last && columnOf(*end) == column; ++end) {
            low = end->value < low->value ? end : low;
            high = end->value > high->value ? end : high;
        }
        // The iterators are compared by position, not value, so the extreme read earlier goes
        // first.
        shown.push_back(*std::min(low, high));
        if (low != high) {
            shown.push_back(*std::max(low, high));
        }
        begin = end;
    }
    return shown;
}
