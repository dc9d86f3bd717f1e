// The receive handler fed arbitrary replies, after any of the four requests
// (or any frame under any reply kind), over arbitrary start address and
// decimals texts and counters. Input: the request, the window's state, then
// events (a byte: below 224 received bytes, else another kind; the bytes).

#include <cstdint>
#include <limits>
#include <vector>

#include "fake_comm_port.h"
#include "form/field_number.h"
#include "fuzz_input.h"
#include "handlers/device_address.h"
#include "handlers/parameter_write.h"
#include "handlers/register_read.h"
#include "handlers/reply_handler.h"
#include "oracles.h"
#include "recording_dialogs.h"

namespace {

std::uint16_t word(FuzzInput& in) {
    const std::uint16_t high = in.byte();
    return std::uint16_t(high << 8 | in.byte());
}

// The request whose reply is awaited, sent by its own handler so that the
// window holds what it holds in use.
void sendRequest(Window& w, FuzzInput& in) {
    Form& f = w.form;
    switch (in.byte() % 5) {
        case 0:
            f.txtStationID = wholeNumberText(in.byte());
            f.txtFunID = wholeNumberText(in.byte());
            f.txtStartID = wholeNumberText(in.byte());
            f.txtDataLength = wholeNumberText(in.byte() % 11);
            readOnce(w);
            break;
        case 1:
            readAddress(w);
            break;
        case 2: {
            const int index = in.byte() % 8;
            f.txtValue[std::size_t(index + 2)] = wholeNumberText(word(in));
            writeParameter(w, index);
            break;
        }
        case 3:
            f.txtSetID = {wholeNumberText(in.byte()), wholeNumberText(in.byte())};
            changeAddress(w);
            break;
        default:
            f.ReplyKind = std::int16_t(word(in));
            for (auto& b : f.lastRequest) {
                b = in.byte();
            }
            break;
    }
}

std::int32_t receivedCount(FuzzInput& in) {
    switch (in.byte() % 4) {
        case 0:
            return 0;
        case 1:
            return std::numeric_limits<std::int32_t>::max() - 1;
        case 2:
            return std::numeric_limits<std::int32_t>::max();
        default:
            return std::int32_t(std::uint32_t(word(in)) << 16 | word(in));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    FakeCommPort port;
    RecordingDialogs dialogs;
    Window w{Form{}, port, dialogs};
    port.open();
    port.setOnComm([&] {
        const Form before = w.form;
        const bool received = port.commEvent() == CommEvent::Receive;
        const std::vector<std::uint8_t> reply = port.buffer();
        handleReply(w);
        oracle::checkEvent(before, w.form, received, reply);
    });

    sendRequest(w, in);
    for (const auto& frame : port.written) {
        FUZZ_REQUIRE(oracle::isWellFormedRequest(frame));
    }

    Form& f = w.form;
    f.txtStartID = in.text();
    f.txtValue[8] = in.text();
    f.RecvCount = receivedCount(in);
    f.txtSetID[0] = in.text();
    f.txtStationID = in.text();

    while (!in.empty()) {
        const std::uint8_t event = in.byte();
        port.buffer() = in.bytes();
        port.raise(event < 224   ? CommEvent::Receive
                   : event < 240 ? CommEvent::DeviceLost
                                 : std::int16_t(event));
    }
    return 0;
}
