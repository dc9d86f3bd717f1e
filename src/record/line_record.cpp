/*
 * Turns the traffic on the line into statistics, readings and a map of the value fields filled so
 * far. Bytes are first only noted, because how a reply was judged is known once the handler or
 * client attempt has ended. handlerEnded or clientAttemptEnded then empties the notes and makes
 * request and reply events of them, which requestWritten and replyHandled pass on.
 * lastRequestKind_ links the two: a reply gets the kind of the request recorded before it.
 */
#include "record/line_record.h"

#include "client/reading_text.h"
#include "form/field_number.h"
#include "handlers/register_decoding.h"
#include "modbus/protocol.h"

namespace {

std::int64_t microseconds(WallTime t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// The expected reply decides the kind, and the function code in frame[1] separates the two
// requests that share a reply. A frame too short to have one counts as an address read.
RequestKind requestKind(std::int16_t replyKind, std::span<const std::uint8_t> frame) {
    switch (replyKind) {
        case ReplyKinds::AddressChange:
            return RequestKind::AddressChange;
        case ReplyKinds::AddressReport:
            // The parameter write and the address read share their reply.
            return frame.size() > 1 && frame[1] == kWriteSingleRegister
                       ? RequestKind::ParameterWrite
                       : RequestKind::AddressRead;
        default:
            return RequestKind::RegisterRead;
    }
}

// What the client asked for, read from its request alone.
RequestKind clientRequestKind(std::span<const std::uint8_t> frame) {
    if (frame.size() < 4 || frame[1] != kWriteSingleRegister) {
        return frame.size() > 0 && frame[0] == kAnyStation ? RequestKind::AddressRead
                                                           : RequestKind::RegisterRead;
    }
    // The register number is sent high byte first: 0x01, 0x02 gives 258. The size test above makes
    // both bytes present.
    const auto reg = std::uint16_t(frame[2] << 8 | frame[3]);
    return reg == kAddressRegister ? RequestKind::AddressChange : RequestKind::ParameterWrite;
}

// txtValue(8) shows the decimals register, the ninth of a read from 0.
constexpr std::size_t kDecimalsField = 8;

// Register k of a register reply, as the window takes it.
std::uint32_t registerOf(std::span<const std::uint8_t> reply, std::size_t k) {
    // Data starts at byte 3, two bytes a register, high byte first. Register 0 with bytes 0x0A,
    // 0xFE is 256 * 10 + 254 = 2814 before shownRegister. The caller must know that the reply
    // reaches byte 4 + 2k.
    return shownRegister(256u * reply[3 + 2 * k] + reply[4 + 2 * k]);
}

// The registers a whole register reply holds.
std::size_t registersIn(std::span<const std::uint8_t> reply) {
    // Byte 2 counts data bytes, so 20 means 10 registers.
    return reply.size() > 2 ? std::size_t{reply[2]} / 2 : 0;
}

// The concentration scaled by the decimals register of the same reply, when
// the reply holds it and it names 0, 1 or 2. The window scales by the
// decimals it showed before the reply, which would make the first reading
// after start 2814 for 28.14 ppm in the trend and the file.
std::optional<std::string> concentrationOfReply(std::span<const std::uint8_t> reply) {
    // The decimals are register 8, so at least 9 registers, a byte count of 18, are needed.
    if (registersIn(reply) <= kDecimalsField) {
        return std::nullopt;
    }
    return shownConcentrationText(registerOf(reply, 0), registerOf(reply, kDecimalsField));
}

}  // namespace

// Members are built in declaration order, so clock_ is copied before the parameter is moved into
// readings_. Declaring readings_ first would copy a moved-from clock.
LineRecord::LineRecord(WallClock clock)
    : clock_(clock), readings_(std::move(clock), kRegisterCaptions) {}

std::vector<std::string> LineRecord::csvHeader() {
    return ReadingRecord::csvHeader(kRegisterCaptions);
}

// The bytes are copied because the span only borrows them, and the time is taken now so that round
// trips start at the write, not at the handler's end.
void LineRecord::frameWritten(std::span<const std::uint8_t> frame) {
    notes_.push_back({clock_(), true, {frame.begin(), frame.end()}});
}

void LineRecord::replyTaken(std::span<const std::uint8_t> bytes) {
    notes_.push_back({clock_(), false, {bytes.begin(), bytes.end()}});
}

void LineRecord::handlerEnded(const Window& w) {
    const Form& f = w.form;
    const WallTime now = clock_();
    std::vector<Note> notes;
    // Taking the notes out leaves the list empty for the next handler, so none is counted twice.
    notes.swap(notes_);
    for (Note& note : notes) {
        if (note.written) {
            // The station is read before the bytes are moved. In the braced list below,
            // requestKind also runs before the move, since such lists are evaluated left to right.
            const std::uint8_t station = note.bytes.empty() ? 0 : note.bytes[0];
            requestWritten(
                {note.at, station, requestKind(f.ReplyKind, note.bytes), std::move(note.bytes)});
            continue;
        }
        ReplyEvent reply;
        reply.at = now;
        // A request noted earlier in this same loop has already updated this kind.
        reply.kind = lastRequestKind_;
        reply.bytes = std::move(note.bytes);
        reply.check = f.lastReplyCheck;
        reply.registerReply = f.ReplyKind == ReplyKinds::RegisterData;
        if (reply.registerReply) {
            reply.values = f.txtValue;
            reply.unit = f.lblDanWei0;
            reply.reachesConcentration = registerFieldOffset(f.txtStartID) == 0;
            // Only register 0 in field 0 makes the reply's own scaling apply. If it cannot be
            // worked out, the text shown by the window stays.
            if (reply.reachesConcentration && reply.decoded()) {
                if (auto concentration = concentrationOfReply(reply.bytes)) {
                    reply.values[0] = *concentration;
                }
            }
            if (reply.decoded()) {
                noteFieldsRead(f, reply.bytes);
            }
        }
        replyHandled(reply);
    }
    // Checked after the notes, so a reply read by the handler that closed the port still answers
    // its request. Repeating this while the port stays closed adds nothing, as no request is
    // waiting.
    if (!w.MSComm1.portOpen()) {
        portClosed();
    }
}

void LineRecord::noteFieldsRead(const Form& f, std::span<const std::uint8_t> reply) {
    const std::optional<std::int64_t> offset = registerFieldOffset(f.txtStartID);
    if (!offset) {
        return;
    }
    const auto registers = std::int64_t(registersIn(reply));
    for (std::int64_t k = 0; k < registers; ++k) {
        // With offset 4 and 10 registers, fields 4 to 9 are marked and the last four registers
        // fall outside the ten fields.
        const std::int64_t field = k + *offset;
        if (field >= 0 && field < std::int64_t(fieldsRead_.size())) {
            fieldsRead_[std::size_t(field)] = true;
        }
    }
}

void LineRecord::clientAttemptEnded(const std::optional<ReplyCheck>& check) {
    std::vector<Note> notes;
    notes.swap(notes_);
    std::optional<Note> request;
    std::vector<std::uint8_t> stray;
    std::vector<std::uint8_t> reply;
    for (Note& note : notes) {
        if (note.written) {
            request = std::move(note);
        } else {
            // Pieces read separately are joined, so a reply arriving in several reads is counted
            // once.
            std::vector<std::uint8_t>& into = request ? reply : stray;
            into.insert(into.end(), note.bytes.begin(), note.bytes.end());
        }
    }
    const WallTime now = clock_();
    const auto handled = [&](std::vector<std::uint8_t> bytes,
                             const std::optional<ReplyCheck>& judged) {
        ReplyEvent event;
        event.at = now;
        event.kind = lastRequestKind_;
        event.bytes = std::move(bytes);
        event.check = judged;
        replyHandled(event);
    };
    // Stray bytes go first: handled after requestWritten, they would end the new request's wait
    // and take its kind.
    if (!stray.empty()) {
        handled(std::move(stray), std::nullopt);
    }
    if (!request) {
        return;
    }
    const std::uint8_t station = request->bytes.empty() ? 0 : request->bytes[0];
    requestWritten(
        {request->at, station, clientRequestKind(request->bytes), std::move(request->bytes)});
    // Without a reply no event is made, and the request stays waiting until the next request,
    // reply or closing of the port settles it.
    if (!reply.empty()) {
        handled(std::move(reply), check);
    }
}

void LineRecord::clientDone() {
    clientAttemptEnded(std::nullopt);
}

void LineRecord::requestWritten(const RequestEvent& request) {
    lastRequestKind_ = request.kind;
    statistics_.requestWritten(microseconds(request.at));
}

void LineRecord::portClosed() {
    statistics_.portClosed();
}

void LineRecord::replyHandled(const ReplyEvent& reply) {
    statistics_.replyHandled(microseconds(reply.at), reply.check);
    // Every reply reaches the statistics, but only a decoded register reply becomes a reading.
    // Events from clientAttemptEnded leave registerReply false, so they stop here.
    if (!reply.registerReply || !reply.decoded()) {
        return;
    }
    RecordedReading reading;
    reading.at = reply.at;
    if (!reply.bytes.empty()) {
        reading.station = reply.bytes[0];
    }
    reading.values = reply.values;
    reading.unit = reply.unit;
    // A read further up the register map says nothing of the gas.
    if (reply.reachesConcentration) {
        reading.concentration = fieldNumber(reply.values[0]);
        reading.voltage = fieldNumber(reply.values[1]);
    }
    reading.reply = reply.bytes;
    readings_.readingTaken(reading);
}
