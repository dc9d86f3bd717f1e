#pragma once

#include <cstdint>
#include <deque>
#include <optional>

// When a reading has settled. Over the last `windowMs` the straight line
// fitted to the readings must rise or fall by less than `slopePercentPerMinute`
// of the range a minute, and the readings must lie within `spreadPercent` of
// the range of each other. A window counts only once the readings cover it
// whole, so a step that began a moment ago is never taken for settled.
struct StabilityRule {
    std::int64_t windowMs = 30'000;
    double slopePercentPerMinute = 1;
    double spreadPercent = 2;
};

class StabilityWatch {
public:
    // `rangeSpan`: the range in the unit of the readings, what the percentages are of.
    StabilityWatch(const StabilityRule& rule, double rangeSpan);

    // Starts over: the readings so far belong to a step that has ended.
    void restart();
    void add(std::int64_t ms, double value);

    // The slope of the fitted line over the window, in the readings' unit a
    // minute; nothing before two readings at different times.
    std::optional<double> slopePerMinute() const;
    // The highest reading in the window less the lowest.
    double spread() const;
    bool coversWindow() const;
    bool stable() const;

    double slopeLimit() const { return slopeLimit_; }
    double spreadLimit() const { return spreadLimit_; }

private:
    struct Sample {
        std::int64_t ms;
        double value;
    };

    StabilityRule rule_;
    double slopeLimit_;
    double spreadLimit_;
    std::optional<std::int64_t> firstMs_;
    std::deque<Sample> window_;
};
