#include "client/module_line.h"

#include <algorithm>

#include "client/answer_check.h"
#include "client/line_timing.h"
#include "modbus/request_frames.h"
#include "serial/line_settings.h"

namespace {

Exchange unanswered(Outcome outcome, std::uint8_t exceptionCode = 0) {
    Exchange exchange;
    exchange.outcome = outcome;
    exchange.exceptionCode = exceptionCode;
    return exchange;
}

}  // namespace

ModuleLine::ModuleLine(CommPort& port, LineClock& clock)
    : port_(port),
      clock_(clock),
      // The window may have been talking a moment ago: treat the line as
      // just heard, so that the first request waits for silence too.
      lastByteUs_(clock.nowUs()) {
    port_.setOnComm([this] { receive(); });
    port_.setRThreshold(1);
}

ModuleLine::~ModuleLine() {
    port_.setOnComm({});
    port_.setRThreshold(0);
}

std::optional<int> ModuleLine::rate() const {
    return rateOfSettings(port_.settings());
}

Result<void> ModuleLine::setRate(int baud) {
    if (!port_.setSettings(settingsOfRate(baud))) {
        return Failure(FailureCode::PortRefusedRate, {std::to_string(baud)});
    }
    return {};
}

Exchange ModuleLine::transact(const Frame& request, const Patience& with) {
    const std::optional<int> baud = rate();
    if (!baud) {
        return unanswered(Outcome::NotSent);
    }
    Exchange exchange;
    // 2 retries give 3 attempts; a negative number still gives one, so the loop sets exchange in
    // either case.
    for (int attempts = 1; attempts <= 1 + std::max(0, with.retries); ++attempts) {
        exchange = attempt(request, *baud, with.turnaroundUs);
        exchange.attempts = attempts;
        if (onAttempt) {
            onAttempt(exchange);
        }
        if (exchange.outcome == Outcome::Answered || exchange.outcome == Outcome::Exception ||
            exchange.outcome == Outcome::NotSent) {
            break;
        }
    }
    return exchange;
}

Exchange ModuleLine::attempt(const Frame& request, int baud, std::int64_t turnaroundUs) {
    awaitSilence(baud);
    strayBytes_ += std::int64_t(port_.input().size());
    port_.discardInput();
    received_.clear();
    if (!port_.portOpen() || !port_.output(request)) {
        return unanswered(Outcome::NotSent);
    }
    awaited_ = &request;
    awaitRestOf(request);
    const std::int64_t deadline =
        clock_.nowUs() +
        replyTimeoutUs(int(request.size()), expectedReplyBytes(request), baud, turnaroundUs);
    Judgement judgement = judgeAnswer(request, received_);
    while (judgement.outcome == Outcome::Incomplete && clock_.nowUs() < deadline &&
           port_.portOpen()) {
        clock_.waitUntil(deadline);
        judgement = judgeAnswer(request, received_);
    }
    awaited_ = nullptr;
    // Bytes that stayed below the threshold are the reply's too, or stray.
    // When they came is not known, so the silence counts from now: later
    // than the last of them, never into it.
    if (const std::vector<std::uint8_t> unread = port_.input(); !unread.empty()) {
        lastByteUs_ = clock_.nowUs();
        if (judgement.outcome == Outcome::Incomplete) {
            received_.insert(received_.end(), unread.begin(), unread.end());
            judgement = judgeAnswer(request, received_);
        } else {
            strayBytes_ += std::int64_t(unread.size());
        }
    }
    port_.setRThreshold(1);

    if (received_.empty()) {
        return unanswered(port_.portOpen() ? Outcome::NoReply : Outcome::NotSent);
    }
    if (judgement.outcome != Outcome::Answered) {
        return unanswered(judgement.outcome, judgement.exceptionCode);
    }
    strayBytes_ += std::int64_t(received_.size() - judgement.length);
    received_.resize(judgement.length);
    Exchange answered;
    answered.outcome = Outcome::Answered;
    answered.reply = received_;
    return answered;
}

void ModuleLine::awaitSilence(int baud) {
    // Bytes that arrive meanwhile move the last byte on; the wait starts over.
    for (std::int64_t quietAt = lastByteUs_ + silentIntervalUs(baud); clock_.nowUs() < quietAt;
         quietAt = lastByteUs_ + silentIntervalUs(baud)) {
        clock_.waitUntil(quietAt);
    }
}

void ModuleLine::receive() {
    if (port_.commEvent() == CommEvent::Receive) {
        std::vector<std::uint8_t> bytes = port_.input();
        if (bytes.empty()) {
            return;
        }
        lastByteUs_ = clock_.nowUs();
        if (awaited_ != nullptr) {
            received_.insert(received_.end(), bytes.begin(), bytes.end());
            awaitRestOf(*awaited_);
        } else {
            strayBytes_ += std::int64_t(bytes.size());
        }
    }
    // Any other event (the device went away) ends the wait too.
    clock_.wake();
}

void ModuleLine::awaitRestOf(const Frame& request) {
    // Once the reply can be judged the threshold no longer matters: the
    // attempt ends, and bytes past the reply's end come one event a byte.
    // A reply is at most 260 bytes.
    const std::size_t wanted = bytesToJudge(request, received_);
    const std::size_t missing = wanted > received_.size() ? wanted - received_.size() : 1;
    port_.setRThreshold(static_cast<std::int16_t>(missing));
}
