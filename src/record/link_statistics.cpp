/*
 * Keeps running counts of requests and replies, and round-trip times from the microsecond stamps
 * passed in. At most one request is open at a time, held in waitingSince_.
 */
#include "record/link_statistics.h"

#include <algorithm>

void LinkStatistics::requestWritten(std::int64_t atUs) {
    ++sent_;
    if (waitingSince_) {
        ++unanswered_;
    }
    waitingSince_ = atUs;
}

void LinkStatistics::replyHandled(std::int64_t atUs, const std::optional<ReplyCheck>& check) {
    if (check && check->accepted()) {
        ++decoded_;
    } else {
        ++refused_;
        ++(check ? byVerdict_[static_cast<std::size_t>(check->verdict)] : unasked_);
    }
    if (!waitingSince_) {
        return;  // a late or repeated reply answers no request
    }
    // A clock set back between the two must not show a negative time.
    const std::int64_t trip = std::max<std::int64_t>(0, atUs - *waitingSince_);
    // Cleared so that a second reply to the same request adds no trip.
    waitingSince_.reset();
    lastUs_ = trip;
    // The first trip sets both bounds; otherwise the initial 0 would remain the minimum.
    minUs_ = trips_ == 0 ? trip : std::min(minUs_, trip);
    maxUs_ = trips_ == 0 ? trip : std::max(maxUs_, trip);
    totalUs_ += trip;
    ++trips_;
}

void LinkStatistics::portClosed() {
    if (waitingSince_) {
        ++unanswered_;
        waitingSince_.reset();
    }
}

std::optional<double> LinkStatistics::successRate() const {
    // A request still waiting is left out. With 8 decoded, 1 refused and 1 unanswered the rate is
    // 0.8.
    const std::uint64_t settled = decoded_ + refused_ + unanswered_;
    if (settled == 0) {
        return std::nullopt;
    }
    return double(decoded_) / double(settled);
}

std::optional<LinkStatistics::RoundTrip> LinkStatistics::roundTrip() const {
    if (trips_ == 0) {
        return std::nullopt;
    }
    // The mean is cut to whole microseconds: trips of 10 and 11 give 10.
    return RoundTrip{lastUs_, minUs_, maxUs_, totalUs_ / std::int64_t(trips_)};
}
