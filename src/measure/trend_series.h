#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Concentration and voltage of every decoded reading from start to exit.
//
// A point costs 12 bytes (time as milliseconds after the first point, two
// floats) plus half a byte of summaries, so a day at 20 readings/s (1.7 M
// points) takes about 21 MB. Points live in fixed blocks, so the series never
// copies itself to grow. Summaries of 64, 4096, 262144 … points (minimum and
// maximum of each value, and where they are) let a view of any span be
// reduced to one minimum and one maximum per pixel column in time that does
// not grow with the length of the run.
class TrendSeries {
public:
    struct Point {
        std::int64_t ms;  // milliseconds since 1970
        double value;
    };
    // Per pixel column at most two points per value, the column's minimum and
    // maximum, in the order they were read.
    struct View {
        std::vector<Point> concentration;
        std::vector<Point> voltage;
    };

    TrendSeries();
    ~TrendSeries();
    TrendSeries(const TrendSeries&) = delete;
    TrendSeries& operator=(const TrendSeries&) = delete;

    // A reading at `ms`. A clock set back (by the user or a time service)
    // must not unsort the series: such a reading gets the time of the last one.
    void append(std::int64_t ms, float concentration, float voltage);

    std::size_t size() const { return size_; }
    std::int64_t firstMs() const { return origin_; }
    std::int64_t lastMs() const;
    std::int64_t msAt(std::size_t i) const;
    float concentrationAt(std::size_t i) const;
    float voltageAt(std::size_t i) const;

    // Index of the first point at or after `ms` (size() when none).
    std::size_t firstAtOrAfter(std::int64_t ms) const;

    // The points of [fromMs, toMs) reduced to `columns` columns of equal time.
    View view(std::int64_t fromMs, std::int64_t toMs, int columns) const;

    // Bytes held, for the benchmark and the window's footnote.
    std::size_t bytesUsed() const;

private:
    static constexpr std::size_t kBlockPoints = 1 << 16;
    static constexpr std::size_t kFanOut = 64;  // points per summary, summaries per summary above
    struct Block {
        std::array<std::uint32_t, kBlockPoints> offset;
        std::array<float, kBlockPoints> concentration;
        std::array<float, kBlockPoints> voltage;
    };
    // Where the extremes of one value lie within a run of points.
    struct Extremes {
        float min;
        float max;
        std::uint32_t minAt;
        std::uint32_t maxAt;
    };
    struct Summary {
        Extremes concentration;
        Extremes voltage;
    };

    Summary summaryOfPoint(std::size_t i) const;
    Summary extremesIn(std::size_t from, std::size_t to) const;

    std::vector<std::unique_ptr<Block>> blocks_;
    std::vector<std::vector<Summary>> levels_;  // levels_[L]: one per kFanOut^(L+1) points
    std::size_t size_ = 0;
    std::int64_t origin_ = 0;
    std::uint32_t lastOffset_ = 0;
};
