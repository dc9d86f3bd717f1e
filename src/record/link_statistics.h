#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "modbus/reply_verdict.h"

// How healthy the line is: what was asked, what came back and how fast.
// A request is answered by the next reply handled after it; it is left
// unanswered when the next request is written or the port closes first.
class LinkStatistics {
public:
    void requestWritten(std::int64_t atUs);
    // `check`: how the window judged the reply; nothing when it answered no
    // request that decodes a reply. Only an accepted reply is decoded.
    void replyHandled(std::int64_t atUs, const std::optional<ReplyCheck>& check);
    void portClosed();

    std::uint64_t sent() const { return sent_; }
    std::uint64_t decoded() const { return decoded_; }
    std::uint64_t refused() const { return refused_; }
    // The refused replies by why: each verdict but Accepted, and replies that
    // answered no request.
    std::uint64_t refusedAs(ReplyVerdict verdict) const {
        return byVerdict_[static_cast<std::size_t>(verdict)];
    }
    std::uint64_t unasked() const { return unasked_; }
    std::uint64_t unanswered() const { return unanswered_; }
    bool waiting() const { return waitingSince_.has_value(); }

    // Decoded replies among the requests that are settled (answered or given
    // up on); nothing before the first one.
    std::optional<double> successRate() const;

    // Request written to reply handled, of the replies that answered a request.
    struct RoundTrip {
        std::int64_t lastUs = 0;
        std::int64_t minUs = 0;
        std::int64_t maxUs = 0;
        std::int64_t meanUs = 0;
    };
    std::optional<RoundTrip> roundTrip() const;

private:
    std::uint64_t sent_ = 0;
    std::uint64_t decoded_ = 0;
    std::uint64_t refused_ = 0;
    std::array<std::uint64_t, 6> byVerdict_{};
    std::uint64_t unasked_ = 0;
    std::uint64_t unanswered_ = 0;
    std::optional<std::int64_t> waitingSince_;

    std::uint64_t trips_ = 0;
    std::int64_t lastUs_ = 0;
    std::int64_t minUs_ = 0;
    std::int64_t maxUs_ = 0;
    std::int64_t totalUs_ = 0;
};
