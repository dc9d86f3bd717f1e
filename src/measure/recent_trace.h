#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// One value's readings over the last stretch of time, for a chart that
// draws many of them side by side (a bench's modules). Bounded twice: a
// point older than `keptMs` before the newest, or beyond `capacity`, is
// dropped as a new one comes, so a bench polled for days holds what one
// stretch holds. A point costs 16 bytes.
class RecentTrace {
public:
    struct Point {
        std::int64_t ms;  // milliseconds since 1970
        float value;
    };

    RecentTrace(std::int64_t keptMs, std::size_t capacity);

    // A reading at `ms`. A clock set back must not unsort the trace: such a
    // reading gets the time of the last one.
    void append(std::int64_t ms, float value);
    void clear() { points_.clear(); }

    std::size_t size() const { return points_.size(); }
    const std::deque<Point>& points() const { return points_; }

    // The points of [fromMs, toMs) reduced to `columns` columns of equal
    // time: per column its minimum and maximum (one point when they are the
    // same), in the order they were read. The cost grows with the points in
    // the span, not with the columns. For spans and columns a screen shows:
    // the span's milliseconds times the columns must fit 63 bits.
    std::vector<Point> view(std::int64_t fromMs, std::int64_t toMs, int columns) const;

private:
    std::int64_t keptMs_;
    std::size_t capacity_;
    std::deque<Point> points_;
};
