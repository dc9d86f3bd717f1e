/*
 * Stores readings in time order and reduces a time span to the extremes of each pixel column.
 * Appending writes the point into the current block, then updates the summary levels from the
 * finest up. A view finds each column's index range by binary search and merges the widest
 * summaries that fit into it. All of this rests on two rules: times never decrease, and a summary
 * covers a run of points starting at a multiple of its span.
 */
#include "measure/trend_series.h"

#include <algorithm>
#include <limits>

namespace {

// Parts have to be merged in index order, since only then does the strict comparison keep the
// earlier of two equal points.
template <typename E>
void widen(E& into, const E& part) {
    // On a tie the earlier point stands, so a flat stretch keeps one point.
    if (part.min < into.min) {
        into.min = part.min;
        into.minAt = part.minAt;
    }
    if (part.max > into.max) {
        into.max = part.max;
        into.maxAt = part.maxAt;
    }
}

}  // namespace

TrendSeries::TrendSeries() = default;
TrendSeries::~TrendSeries() = default;

void TrendSeries::append(std::int64_t ms, float concentration, float voltage) {
    if (size_ == 0) {
        origin_ = ms;
    }
    std::int64_t offset = ms - origin_;
    if (offset < lastOffset_) {
        offset = lastOffset_;
    }
    if (offset > std::numeric_limits<std::uint32_t>::max()) {
        return;  // 49 days after the first reading: the trend is full
    }
    const std::size_t i = size_;
    if (i % kBlockPoints == 0) {
        blocks_.push_back(std::make_unique<Block>());
    }
    Block& block = *blocks_.back();
    block.offset[i % kBlockPoints] = static_cast<std::uint32_t>(offset);
    block.concentration[i % kBlockPoints] = concentration;
    block.voltage[i % kBlockPoints] = voltage;
    lastOffset_ = static_cast<std::uint32_t>(offset);
    ++size_;

    // The point is read back from its block, and a new level reads the whole series, so storing it
    // and raising size_ must come first.
    const Summary point = summaryOfPoint(i);
    std::size_t span = 1;
    for (std::size_t level = 0;; ++level) {
        span *= kFanOut;
        if (level == levels_.size()) {
            // A level starts once there is more than one summary below it.
            if (size_ <= span / kFanOut) {
                break;
            }
            // This happens at 2 points for the first level, at 65 for the second and at 4097 for
            // the third. The levels below already include the new point, so the summary made here
            // is complete and needs no widening.
            const Summary whole = extremesIn(0, size_);
            levels_.push_back({whole});
            continue;
        }
        std::vector<Summary>& summaries = levels_[level];
        // True when the point opens a new run: with a span of 64, point 128 finds two summaries
        // and starts the third. Other points widen the last one, which stays partial until its run
        // is full.
        if (i / span == summaries.size()) {
            summaries.push_back(point);
        } else {
            widen(summaries.back().concentration, point.concentration);
            widen(summaries.back().voltage, point.voltage);
        }
    }
}

std::int64_t TrendSeries::lastMs() const {
    return origin_ + lastOffset_;
}

std::int64_t TrendSeries::msAt(std::size_t i) const {
    return origin_ + blocks_[i / kBlockPoints]->offset[i % kBlockPoints];
}

float TrendSeries::concentrationAt(std::size_t i) const {
    return blocks_[i / kBlockPoints]->concentration[i % kBlockPoints];
}

float TrendSeries::voltageAt(std::size_t i) const {
    return blocks_[i / kBlockPoints]->voltage[i % kBlockPoints];
}

// Points before low are earlier than ms, points from high on are not. Among equal times the first
// index is found, so a range cut here never splits them.
std::size_t TrendSeries::firstAtOrAfter(std::int64_t ms) const {
    std::size_t low = 0;
    std::size_t high = size_;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (msAt(mid) < ms) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

TrendSeries::Summary TrendSeries::summaryOfPoint(std::size_t i) const {
    const auto at = static_cast<std::uint32_t>(i);
    const float c = concentrationAt(i);
    const float v = voltageAt(i);
    return {{c, c, at, at}, {v, v, at, at}};
}

// Needs from < to <= size(), as the result starts from the first point. For 10 to 300 it takes
// points 10 to 63 singly, the three summaries covering 64 to 255, then 256 to 299 singly, because
// a summary up to 319 would reach past the end.
TrendSeries::Summary TrendSeries::extremesIn(std::size_t from, std::size_t to) const {
    Summary result = summaryOfPoint(from);
    std::size_t i = from + 1;
    while (i < to) {
        // The widest summary that starts here and ends inside the run.
        std::size_t span = 1;
        std::size_t level = 0;
        // Requiring the span to end by `to` also keeps the partial last summary of a level out of
        // use.
        while (level < levels_.size() && i % (span * kFanOut) == 0 && i + span * kFanOut <= to) {
            span *= kFanOut;
            ++level;
        }
        // level counts the widenings, so a span of 64 lies in levels_[0]; i is a multiple of span,
        // which makes i / span exact.
        const Summary part = span == 1 ? summaryOfPoint(i) : levels_[level - 1][i / span];
        widen(result.concentration, part.concentration);
        widen(result.voltage, part.voltage);
        i += span;
    }
    return result;
}

TrendSeries::View TrendSeries::view(std::int64_t fromMs, std::int64_t toMs, int columns) const {
    View view;
    if (columns <= 0 || toMs <= fromMs || size_ == 0) {
        return view;
    }
    const std::int64_t width = toMs - fromMs;
    auto add = [this](std::vector<Point>& out, std::uint32_t first, std::uint32_t second,
                      float (TrendSeries::*value)(std::size_t) const) {
        out.push_back({msAt(first), double((this->*value)(first))});
        // Both extremes can be the same point, as in a column with one reading or a flat one; it
        // is then drawn once.
        if (second != first) {
            out.push_back({msAt(second), double((this->*value)(second))});
        }
    };
    std::size_t begin = firstAtOrAfter(fromMs);
    for (int c = 0; c < columns && begin < size_; ++c) {
        // Multiplied before dividing, so rounding does not add up and the last column ends exactly
        // at toMs: 1000 ms in 3 columns end at 333, 666 and 1000. A point on a border belongs to
        // the column that starts there.
        const std::int64_t columnEnd = fromMs + width * (c + 1) / columns;
        const std::size_t end = firstAtOrAfter(columnEnd);
        if (end > begin) {
            const Summary s = extremesIn(begin, end);
            const auto& cn = s.concentration;
            const auto& vo = s.voltage;
            add(view.concentration, std::min(cn.minAt, cn.maxAt), std::max(cn.minAt, cn.maxAt),
                &TrendSeries::concentrationAt);
            add(view.voltage, std::min(vo.minAt, vo.maxAt), std::max(vo.minAt, vo.maxAt),
                &TrendSeries::voltageAt);
        }
        begin = end;
    }
    return view;
}

std::size_t TrendSeries::bytesUsed() const {
    // Vectors count by capacity, since spare room is held too; a block counts in full from its
    // first point.
    std::size_t bytes = sizeof(*this) + blocks_.capacity() * sizeof(blocks_[0]) +
                        blocks_.size() * sizeof(Block) +
                        levels_.capacity() * sizeof(std::vector<Summary>);
    for (const auto& level : levels_) {
        bytes += level.capacity() * sizeof(Summary);
    }
    return bytes;
}
