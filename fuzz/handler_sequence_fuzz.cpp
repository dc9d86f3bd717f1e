// Sequences of every handler a user or the line can set off, over arbitrary
// field texts, on a fake serial component. Input: operations, each a byte
// and what it needs. Beyond "no crash": every frame written is 8 bytes with
// a right CRC, every serial event keeps the rules of the receive handler,
// and no other step changes a value or address field it has no business with.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fake_comm_port.h"
#include "fuzz_input.h"
#include "handlers/device_address.h"
#include "handlers/parameter_write.h"
#include "handlers/polling.h"
#include "handlers/port_handlers.h"
#include "handlers/register_read.h"
#include "handlers/reply_handler.h"
#include "handlers/startup.h"
#include "oracles.h"
#include "recording_dialogs.h"

namespace {

// The texts a user can type into.
std::string& typedField(Form& f, std::uint8_t which) {
    switch (which % 20) {
        case 0:
            return f.txtStationID;
        case 1:
            return f.txtFunID;
        case 2:
            return f.txtStartID;
        case 3:
            return f.txtDataLength;
        case 4:
            return f.txtSetID[0];
        case 5:
            return f.txtSetID[1];
        case 6:
            return f.txtTimerSet;
        case 7:
            return f.Combo1.text;
        case 8:
            return f.Combo2.text;
        default:
            return f.txtValue[std::size_t(which % 20 - 9) % f.txtValue.size()];
    }
}

// A choice from a list, made as the window makes it: only an entry there is.
void choose(Window& w, ListBox& list, std::uint8_t index, void (*handler)(Window&)) {
    if (index < list.entries.size()) {
        selectEntry(list, index);
        handler(w);
    }
}

// The value and address fields, which only the user, a preset, start-up and
// a reply that answers the request may change.
struct Guarded {
    std::array<std::string, 10> values;
    std::string setID0;
    std::string stationID;

    explicit Guarded(const Form& f)
        : values(f.txtValue), setID0(f.txtSetID[0]), stationID(f.txtStationID) {}
    bool operator==(const Guarded&) const = default;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    FakeCommPort port;
    RecordingDialogs dialogs;
    Window w{Form{}, port, dialogs};
    Form& f = w.form;
    port.setOnComm([&] {
        const Form before = f;
        const bool received = port.commEvent() == CommEvent::Receive;
        const std::vector<std::uint8_t> reply = port.buffer();
        handleReply(w);
        oracle::checkEvent(before, f, received, reply);
    });

    while (!in.empty()) {
        const Guarded before(f);
        Guarded allowed = before;
        const std::uint8_t op = in.byte();
        switch (op % 18) {
            case 0: {
                const std::uint8_t which = in.byte();
                typedField(f, which) = in.text();
                allowed = Guarded(f);
                break;
            }
            case 1:
                startUp(w);
                allowed.stationID = "1";
                break;
            case 2:
                choose(w, f.Combo1, in.byte(), choosePort);
                break;
            case 3:
                choose(w, f.Combo2, in.byte(), chooseBaud);
                break;
            case 4:
                openPort(w);
                break;
            case 5:
                closePort(w);
                break;
            case 6:
                readOnce(w);
                break;
            case 7:
                startPolling(w);
                break;
            case 8:
                stopPolling(w);
                break;
            case 9:
                // The timer ticks only while it runs with an interval.
                if (f.Timer2Enabled && f.Timer2Interval > 0) {
                    pollTick(w);
                }
                break;
            case 10:
                writeParameter(w, in.byte() % 8);
                break;
            case 11:
                fillGasPreset(w, in.byte() % 5);
                for (std::size_t k = 2; k < allowed.values.size(); ++k) {
                    allowed.values[k] = f.txtValue[k];
                }
                break;
            case 12:
                readAddress(w);
                break;
            case 13:
                changeAddress(w);
                break;
            case 14:
            case 15:
                // Bytes on the line: the receive event, where one falls due,
                // is checked by itself.
                port.deliver(in.bytes());
                allowed = Guarded(f);
                break;
            case 16:
                // The device went away: the component closes, then tells.
                if (port.portOpen()) {
                    port.close();
                    port.raise(CommEvent::DeviceLost);
                }
                break;
            default:
                port.openFails = !port.openFails;
                break;
        }
        FUZZ_REQUIRE(Guarded(f) == allowed);
        for (const auto& frame : port.written) {
            FUZZ_REQUIRE(oracle::isWellFormedRequest(frame));
        }
        port.written.clear();
        port.calls.clear();
        dialogs.shown.clear();
    }
    return 0;
}
