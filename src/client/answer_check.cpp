#include "client/answer_check.h"

#include "modbus/address_replies.h"
#include "modbus/crc16.h"
#include "modbus/protocol.h"
#include "modbus/reply_verdict.h"
#include "modbus/request_frames.h"

namespace {

// Carries a frame-level verdict over to an Outcome. Only an exception brings its code along, and
// no length is filled in; for an accepted reply the caller adds it.
Judgement fromCheck(const ReplyCheck& check) {
    switch (check.verdict) {
        case ReplyVerdict::Accepted:
            return {Outcome::Answered};
        case ReplyVerdict::Incomplete:
            return {Outcome::Incomplete};
        case ReplyVerdict::BadCrc:
            return {Outcome::BadCrc};
        case ReplyVerdict::Exception:
            return {Outcome::Exception, check.exceptionCode};
        case ReplyVerdict::OtherStation:
            return {Outcome::OtherStation};
        case ReplyVerdict::OtherFunction:
            return {Outcome::OtherFunction};
    }
    return {Outcome::Incomplete};
}

// The length of the reply to an address change its first three bytes announce.
std::size_t addressChangeLength(std::span<const std::uint8_t, 3> header) {
    return (header[1] & kExceptionBit) != 0 ? std::size_t{kExceptionReplyBytes}
                                            : std::size_t{kAddressChangeReplyBytes};
}

// The reply to an address change judged as the window judges it, once it is
// whole and its CRC right: the module may answer from the station it had or
// from the one it has just taken, and must name the address asked for.
Judgement judgeAddressChange(const Frame& request, std::span<const std::uint8_t> reply) {
    if (reply.size() < 3) {
        return {Outcome::Incomplete};
    }
    const std::size_t whole = addressChangeLength(reply.first<3>());
    if (reply.size() < whole) {
        return {Outcome::Incomplete};
    }
    if (!endsWithCrc(reply.first(whole))) {
        return {Outcome::BadCrc};
    }
    const AddressReply judged = changedAddress(request, reply.first(whole));
    if (!judged.check.accepted()) {
        return fromCheck(judged.check);
    }
    if (reply[2] != request[2] || judged.address != request[5]) {
        return {Outcome::Mismatch};
    }
    return {Outcome::Answered, 0, whole};
}

}  // namespace

Judgement judgeAnswer(const Frame& request, std::span<const std::uint8_t> received) {
    if (isAddressChange(request)) {
        return judgeAddressChange(request, received);
    }
    Judgement judgement = fromCheck(checkReply(request, received));
    if (judgement.outcome != Outcome::Answered) {
        return judgement;
    }
    if (isRead(request)) {
        // A reply of another number of registers or coils is intact but
        // answers another read.
        if (received[2] != replyDataBytes(request)) {
            return {Outcome::Mismatch};
        }
        judgement.length = std::size_t(expectedReplyBytes(request));
        return judgement;
    }
    // The echo of a write names the register and the value the module took.
    for (std::size_t i = 2; i < 6; ++i) {
        if (received[i] != request[i]) {
            return {Outcome::Mismatch};
        }
    }
    judgement.length = std::size_t{kWriteEchoBytes};
    return judgement;
}

std::size_t bytesToJudge(const Frame& request, std::span<const std::uint8_t> received) {
    if (received.size() < 3) {
        return kExceptionReplyBytes;  // the shortest reply there is
    }
    return isAddressChange(request) ? addressChangeLength(received.first<3>())
                                    : replyLength(request, received.first<3>());
}

// The way back from fromCheck for the six outcomes that have a verdict. The other three give
// nothing, because no frame-level verdict describes them; a caller must be ready for that.
std::optional<ReplyCheck> replyCheckOf(Outcome outcome, std::uint8_t exceptionCode) {
    switch (outcome) {
        case Outcome::Answered:
            return ReplyCheck{ReplyVerdict::Accepted};
        case Outcome::Incomplete:
            return ReplyCheck{ReplyVerdict::Incomplete};
        case Outcome::BadCrc:
            return ReplyCheck{ReplyVerdict::BadCrc};
        case Outcome::Exception:
            return ReplyCheck{ReplyVerdict::Exception, exceptionCode};
        case Outcome::OtherStation:
            return ReplyCheck{ReplyVerdict::OtherStation};
        case Outcome::OtherFunction:
            return ReplyCheck{ReplyVerdict::OtherFunction};
        case Outcome::NoReply:
        case Outcome::Mismatch:
        case Outcome::NotSent:
            return std::nullopt;
    }
    return std::nullopt;
}

// Outcomes that are also verdicts take their name from verdictName, so both are spelled the same
// wherever they appear. Only the three others and "answered" are worded here.
std::string_view outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Answered:
            return "answered";
        case Outcome::NoReply:
            return "no-reply";
        case Outcome::Incomplete:
            return verdictName(ReplyVerdict::Incomplete);
        case Outcome::BadCrc:
            return verdictName(ReplyVerdict::BadCrc);
        case Outcome::Exception:
            return verdictName(ReplyVerdict::Exception);
        case Outcome::OtherStation:
            return verdictName(ReplyVerdict::OtherStation);
        case Outcome::OtherFunction:
            return verdictName(ReplyVerdict::OtherFunction);
        case Outcome::Mismatch:
            return "mismatch";
        case Outcome::NotSent:
            return "not-sent";
    }
    return "unknown";
}

namespace {

FailureCode exceptionFailure(std::uint8_t code) {
    switch (static_cast<ExceptionCode>(code)) {
        case ExceptionCode::IllegalFunction:
            return FailureCode::IllegalFunction;
        case ExceptionCode::IllegalDataAddress:
            return FailureCode::IllegalDataAddress;
        case ExceptionCode::IllegalDataValue:
            return FailureCode::IllegalDataValue;
        case ExceptionCode::DeviceFailure:
            return FailureCode::DeviceFailure;
    }
    return FailureCode::UnknownException;
}

}  // namespace

Failure outcomeFailure(Outcome outcome, std::uint8_t exceptionCode) {
    switch (outcome) {
        case Outcome::Answered:
        case Outcome::NoReply:
            return Failure(FailureCode::NoReply);
        case Outcome::Incomplete:
            return Failure(FailureCode::ReplyCutShort);
        case Outcome::BadCrc:
            return Failure(FailureCode::ReplyDamaged);
        case Outcome::Exception:
            return Failure(FailureCode::Refused, {std::to_string(exceptionCode)},
                           {Failure(exceptionFailure(exceptionCode))});
        case Outcome::OtherStation:
            return Failure(FailureCode::OtherStationAnswered);
        case Outcome::OtherFunction:
            return Failure(FailureCode::OtherFunctionAnswered);
        case Outcome::Mismatch:
            return Failure(FailureCode::OtherRequestAnswered);
        case Outcome::NotSent:
            return Failure(FailureCode::NotSent);
    }
    return Failure(FailureCode::NoReply);
}
