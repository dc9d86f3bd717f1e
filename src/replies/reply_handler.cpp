#include "replies/reply_handler.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "form/field_number.h"
#include "modbus/hex_text.h"
#include "replies/register_decoding.h"

namespace {

// Kinds of reply, as the last request left them in ReplyKind.
constexpr std::int16_t kRegisterData = 1;
constexpr std::int16_t kAddressChange = 5;
constexpr std::int16_t kAddressReport = 6;

void showAddress(Form& f, std::uint8_t address) {
    f.txtSetID[0] = wholeNumberText(address);
    f.txtStationID = wholeNumberText(address);
}

}  // namespace

void MSComm1_OnComm(Window& w) {
    Form& f = w.form;
    // Every event counts, whatever its kind; the count sticks at its top.
    if (f.RecvCount < std::numeric_limits<std::int32_t>::max()) {
        ++f.RecvCount;
    }
    f.lblErrCounter = wholeNumberText(f.RecvCount);

    if (w.MSComm1.commEvent() != CommEvent::Receive) {
        return;
    }

    const std::vector<std::uint8_t> reply = w.MSComm1.input();
    w.MSComm1.discardInput();
    f.txtState = replyHexText(reply);

    StatusLight light = StatusLight::Green;
    switch (f.ReplyKind) {
        case kRegisterData:
            // A reply cut short, damaged on the line or carrying an exception
            // must not land in the value fields: the user could write such a
            // value back into the module. It is still shown, and the light
            // says it was not good.
            if (isWholeRegisterReply(reply)) {
                decodeRegisterData(f, reply);
            } else {
                light = StatusLight::Red;
            }
            break;
        case kAddressChange:
            // A reply too short to hold the new address leaves both fields.
            if (reply.size() >= 4) {
                showAddress(f, reply[3]);
            }
            break;
        case kAddressReport:
            if (!reply.empty()) {
                showAddress(f, reply[0]);
            }
            break;
        default:
            break;  // no request yet, or none whose reply is decoded
    }
    f.light = light;
}
