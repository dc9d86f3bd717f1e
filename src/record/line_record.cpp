#include "record/line_record.h"

#include <cstdio>

#include "form/field_number.h"
#include "form/layout.h"
#include "handlers/register_decoding.h"
#include "modbus/hex_text.h"
#include "record/local_time.h"

namespace {

std::int64_t microseconds(WallTime t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

constexpr std::uint8_t kWriteSingleRegister = 6;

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

std::string secondsText(std::int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return text;
}

// The names the window gives the ten value fields, top to bottom.
constexpr std::array<std::string_view, 10> kValueNames = {
    "lblDanWei(2)",  "lblDanWei(1)", "lblDanWei(6)",  "lblDanWei(5)", "lblDanWei(7)",
    "lblDanWei(12)", "lblDanWei(9)", "lblDanWei(11)", "lblDanWei(4)", "lblDanWei(8)",
};

constexpr std::size_t kColumns = 17;

}  // namespace

LineRecord::LineRecord(WallClock clock) : clock_(std::move(clock)) {}

std::vector<std::string> LineRecord::csvHeader() {
    std::vector<std::string> header = {"时间", "事件", "站号"};
    for (std::string_view name : kValueNames) {
        const Control* label = findControl(name);
        header.emplace_back(label ? label->text : name);
    }
    header.insert(header.end(), {"单位", "应答", "T50(s)", "T90(s)"});
    return header;
}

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
    notes.swap(notes_);
    for (Note& note : notes) {
        if (note.written) {
            const std::uint8_t station = note.bytes.empty() ? 0 : note.bytes[0];
            requestWritten(
                {note.at, station, requestKind(f.ReplyKind, note.bytes), std::move(note.bytes)});
            continue;
        }
        ReplyEvent reply;
        reply.at = now;
        reply.kind = lastRequestKind_;
        reply.bytes = std::move(note.bytes);
        reply.check = f.lastReplyCheck;
        reply.registerReply = f.ReplyKind == ReplyKinds::RegisterData;
        if (reply.registerReply) {
            reply.values = f.txtValue;
            reply.unit = f.lblDanWei0;
            reply.reachesConcentration = registerFieldOffset(f.txtStartID) == 0;
        }
        replyHandled(reply);
    }
    if (!w.MSComm1.portOpen()) {
        portClosed();
    }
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
    if (!reply.registerReply || !reply.decoded()) {
        return;
    }
    const std::int64_t ms = epochMs(reply.at);
    unit_ = reply.unit;
    addToTrend(reply, ms);
    if (file_.isOpen()) {
        std::vector<std::string> row = {isoLocalTime(ms), "读数",
                                        reply.bytes.empty() ? "" : wholeNumberText(reply.bytes[0])};
        row.insert(row.end(), reply.values.begin(), reply.values.end());
        std::string hex = replyHexText(reply.bytes);
        row.push_back(reply.unit);
        row.push_back(hex.empty() ? hex
                                  : hex.substr(1));  // without the blank before the first byte
        row.resize(kColumns);
        writeRow(row);
    }
}

void LineRecord::addToTrend(const ReplyEvent& reply, std::int64_t ms) {
    if (!reply.reachesConcentration) {
        return;  // a read further up the register map says nothing of the gas
    }
    const std::optional<double> concentration = fieldNumber(reply.values[0]);
    const std::optional<double> voltage = fieldNumber(reply.values[1]);
    if (concentration && voltage) {
        trend_.append(ms, float(*concentration), float(*voltage));
    }
}

void LineRecord::markGasApplied() {
    const std::int64_t ms = nowMs();
    gasAppliedMs_ = ms;
    lastResponse_.reset();
    std::vector<std::string> row = {isoLocalTime(ms), "通气"};
    row.resize(kColumns);
    writeRow(row);
}

void LineRecord::markSettled() {
    if (!gasAppliedMs_) {
        return;  // nothing to measure from
    }
    const std::int64_t ms = nowMs();
    std::vector<std::string> mark = {isoLocalTime(ms), "稳定"};
    mark.resize(kColumns);
    writeRow(mark);
    lastResponse_ = responseTimes(trend_, *gasAppliedMs_, ms);
    if (const auto* times = std::get_if<ResponseTimes>(&*lastResponse_)) {
        std::vector<std::string> result = {isoLocalTime(ms), "T90"};
        result.resize(kColumns - 2);
        result.push_back(secondsText(times->t50Ms));
        result.push_back(secondsText(times->t90Ms));
        writeRow(result);
    }
    gasAppliedMs_.reset();
}

Result<void> LineRecord::startRecording(const std::string& path) {
    return file_.open(path, csvHeader());
}

void LineRecord::stopRecording() {
    file_.close();
}

void LineRecord::writeRow(const std::vector<std::string>& cells) {
    if (!file_.isOpen()) {
        return;
    }
    if (const Result<void> written = file_.write(cells); !written && onRecordingFailed_) {
        onRecordingFailed_(written.error());
    }
}
