#pragma once

#include <cstdint>
#include <optional>

// How healthy the line is: what was asked, what came back and how fast.
// A request is answered by the next reply handled after it; it is left
// unanswered when the next request is written or the port closes first.
class LinkStatistics {
public:
    void requestWritten(std::int64_t atUs);
    // `decoded`: the window took the reply in; otherwise it refused it
    // (cut short, damaged, an exception, another station or function).
    void replyHandled(std::int64_t atUs, bool decoded);
    void portClosed();

    std::uint64_t sent() const { return sent_; }
    std::uint64_t decoded() const { return decoded_; }
    std::uint64_t refused() const { return refused_; }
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
    std::uint64_t unanswered_ = 0;
    std::optional<std::int64_t> waitingSince_;

    std::uint64_t trips_ = 0;
    std::int64_t lastUs_ = 0;
    std::int64_t minUs_ = 0;
    std::int64_t maxUs_ = 0;
    std::int64_t totalUs_ = 0;
};
