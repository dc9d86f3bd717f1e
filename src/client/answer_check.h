#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "modbus/frame.h"
#include "modbus/reply_verdict.h"

// What came of a request: answered, or why not.
enum class Outcome : std::uint8_t {
    Answered,       // the reply does what the request asked
    NoReply,        // nothing arrived before the timeout
    Incomplete,     // cut short: the reply stopped before its end
    BadCrc,         // damaged on the line
    Exception,      // the module refused the request
    OtherStation,   // intact, from a station the request did not go to
    OtherFunction,  // intact, answering another function
    Mismatch,       // intact, from the station, but not this request's answer: a read of
                    // another number of registers or coils, an echo of another register,
                    // coil or value
    NotSent,        // the port is closed, or its settings name no rate
};

// A short English name, for logs, JSON and the command line.
std::string_view outcomeName(Outcome outcome);

struct Judgement {
    Outcome outcome = Outcome::Incomplete;
    std::uint8_t exceptionCode = 0;  // with Outcome::Exception
    std::size_t length = 0;          // with Outcome::Answered: the bytes of the reply
};

// Holds the bytes received since a request went out against it. Incomplete
// means more bytes may yet make an answer.
Judgement judgeAnswer(const Frame& request, std::span<const std::uint8_t> received);

// The bytes `received` has to come to before judgeAnswer can tell more than
// Incomplete: the whole reply once its first three bytes say how long it is,
// before that a refusal's five, the shortest reply there is.
std::size_t bytesToJudge(const Frame& request, std::span<const std::uint8_t> received);

// Why a request was not answered, as a failure: NoReply, Refused with the
// exception's code and meaning, …; only for an outcome other than Answered.
Failure outcomeFailure(Outcome outcome, std::uint8_t exceptionCode);

// The outcome as the window's verdict on a reply: nothing when no reply came
// or the request was not sent, and nothing for a reply that answers another
// request, which is what the window calls a reply answering no request.
std::optional<ReplyCheck> replyCheckOf(Outcome outcome, std::uint8_t exceptionCode);
