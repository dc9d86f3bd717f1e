#include "handlers/reply_handler.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "form/field_number.h"
#include "modbus/hex_text.h"
#include "handlers/register_decoding.h"
#include "handlers/reply_answers.h"

namespace {

void showAddress(Form& f, std::uint8_t address) {
    f.txtSetID[0] = wholeNumberText(address);
    f.txtStationID = wholeNumberText(address);
}

}  // namespace

void handleReply(Window& w) {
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

    // A reply that cannot be trusted with what it would change is still
    // shown, and the red light says it was not good. A value from a reply cut
    // short, damaged on the line, carrying an exception or answering another
    // request could be written back into the module by the user; an address
    // from one would send the next request to the wrong station.
    StatusLight light = StatusLight::Green;
    switch (f.ReplyKind) {
        case ReplyKinds::RegisterData:
            if (answersRegisterRead(f.lastRequest, reply)) {
                decodeRegisterData(f, reply);
            } else {
                light = StatusLight::Red;
            }
            break;
        case ReplyKinds::AddressChange:
            if (const auto address = changedAddress(f.lastRequest, reply)) {
                showAddress(f, *address);
            } else {
                light = StatusLight::Red;
            }
            break;
        case ReplyKinds::AddressReport:
            if (const auto address = reportedAddress(f.lastRequest, reply)) {
                showAddress(f, *address);
            } else {
                light = StatusLight::Red;
            }
            break;
        default:
            break;  // no request yet, or none whose reply is decoded
    }
    f.light = light;
}
