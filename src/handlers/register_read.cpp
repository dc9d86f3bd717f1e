#include "handlers/register_read.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "form/field_number.h"
#include "handlers/send_request.h"
#include "modbus/hex_text.h"
#include "modbus/request_frames.h"

namespace {

// A counter caption as a whole number. Captions are only ever written by the
// program, but a label's text is still text: anything unreadable counts as 0
// and anything beyond 64 bits sticks at the nearest end.
std::int64_t captionCount(const std::string& caption) {
    const std::optional<double> value = fieldNumber(caption);
    if (!value) {
        return 0;
    }
    const double whole = integerPart(*value);
    if (const auto count = wholeAs<std::int64_t>(whole)) {
        return *count;
    }
    return whole < 0 ? std::numeric_limits<std::int64_t>::min()
                     : std::numeric_limits<std::int64_t>::max();
}

}  // namespace

ReadOutcome registerRead(Window& w) {
    Form& f = w.form;

    const std::optional<double> station = fieldNumber(f.txtStationID);
    if (!station) {
        w.dialogs.message("你输入的设备地址格式有误!");
        return ReadOutcome::FieldRefused;
    }
    const std::optional<double> function = fieldNumber(f.txtFunID);
    if (!function) {
        w.dialogs.message("你输入的功能码格式有误!");
        return ReadOutcome::FieldRefused;
    }
    const std::optional<double> length = fieldNumber(f.txtDataLength);
    if (!length) {
        w.dialogs.message("你输入的数据长度格式有误!");
        return ReadOutcome::FieldRefused;
    }
    const std::optional<double> start = fieldNumber(f.txtStartID);
    if (!start) {
        w.dialogs.message("你输入的起始地址格式有误!");
        return ReadOutcome::FieldRefused;
    }

    // The bound is 10 although the message names 9: ten registers is what the
    // window asks for after start-up.
    static const char* const kLengthRange = "你输入的数据长度格式有误,正确的值应该为1-9!";
    if (integerPart(*length) > 10) {
        w.dialogs.message(kLengthRange);
        return ReadOutcome::FieldRefused;
    }

    // A value that does not fit its byte is refused rather than sent as 0: a
    // station typed as 300 must not go out to the broadcast address.
    const std::optional<std::uint8_t> stationByte = wholeAs<std::uint8_t>(integerPart(*station));
    if (!stationByte) {
        w.dialogs.message("你输入的设备地址格式有误!");
        return ReadOutcome::FieldRefused;
    }
    const std::optional<std::uint8_t> functionByte =
        wholeAs<std::uint8_t>(roundHalfEven(*function));
    if (!functionByte) {
        w.dialogs.message("你输入的功能码格式有误!");
        return ReadOutcome::FieldRefused;
    }
    const std::optional<std::uint8_t> lengthByte = wholeAs<std::uint8_t>(integerPart(*length));
    if (!lengthByte) {
        w.dialogs.message(kLengthRange);
        return ReadOutcome::FieldRefused;
    }
    const std::optional<std::uint8_t> startByte = wholeAs<std::uint8_t>(integerPart(*start));
    if (!startByte) {
        w.dialogs.message("你输入的起始地址格式有误!");
        return ReadOutcome::FieldRefused;
    }

    f.txtState.clear();

    const std::int64_t before = captionCount(f.lblCounter);
    const std::int64_t cycles =
        before == std::numeric_limits<std::int64_t>::max() ? before : before + 1;
    f.lblCounter = wholeNumberText(cycles);

    // More replies than requests means the line is still answering an earlier
    // request: let it catch up instead of piling up another one.
    if (captionCount(f.lblErrCounter) > cycles) {
        return ReadOutcome::CountsAhead;
    }

    if (!w.MSComm1.portOpen()) {
        w.dialogs.message("打开串口出错，请确定串口是否已被占用");
        f.light = StatusLight::Red;
        f.PortReady = false;
        return ReadOutcome::PortClosed;
    }

    f.light = StatusLight::Yellow;
    // No receive event while the request is composed; bytes of an unfinished
    // earlier reply are dropped.
    resetReceive(w);

    const Frame frame = registerReadRequest(*stationByte, *functionByte, *startByte, *lengthByte);
    f.lastRequest = frame;

    f.ReplyLength = static_cast<std::int16_t>(2 * frame[5] + 5);
    w.MSComm1.setRThreshold(f.ReplyLength);
    f.ReplyKind = ReplyKinds::RegisterData;

    // A frame that cannot be written is still shown: the reply that never
    // comes leaves the light yellow, which is what the user goes by.
    (void)w.MSComm1.output(frame);

    f.txtCommand = frameHexText(frame);
    return ReadOutcome::Sent;
}

void readOnce(Window& w) {
    (void)registerRead(w);
}
