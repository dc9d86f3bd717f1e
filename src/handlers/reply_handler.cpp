#include "handlers/reply_handler.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "form/field_number.h"
#include "handlers/register_decoding.h"
#include "modbus/address_replies.h"
#include "modbus/hex_text.h"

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
    f.lastReplyCheck.reset();
    switch (f.ReplyKind) {
        case ReplyKinds::RegisterData:
            f.lastReplyCheck = checkRegisterReply(f.lastRequest, reply);
            if (f.lastReplyCheck->accepted()) {
                decodeRegisterData(f, reply);
            }
            break;
        case ReplyKinds::AddressChange:
        case ReplyKinds::AddressReport: {
            const AddressReply answer = f.ReplyKind == ReplyKinds::AddressChange
                                            ? changedAddress(f.lastRequest, reply)
                                            : reportedAddress(f.lastRequest, reply);
            f.lastReplyCheck = answer.check;
            if (answer.address) {
                showAddress(f, *answer.address);
            }
            break;
        }
        default:
            break;  // no request yet, or none whose reply is decoded
    }
    f.light =
        !f.lastReplyCheck || f.lastReplyCheck->accepted() ? StatusLight::Green : StatusLight::Red;
}
