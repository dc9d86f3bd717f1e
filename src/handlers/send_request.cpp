#include "handlers/send_request.h"

#include "modbus/hex_text.h"

void resetReceive(Window& w) {
    w.MSComm1.discardInput();
    w.MSComm1.setRThreshold(0);
}

void sendRequest(Window& w, const Frame& frame, std::int16_t replyBytes) {
    Form& form = w.form;
    form.lastRequest = frame;
    w.MSComm1.setRThreshold(replyBytes);
    // The frame is shown even when it cannot be sent, so the user sees what
    // would have gone out.
    form.txtCommand = frameHexText(frame);
    if (w.MSComm1.portOpen() && w.MSComm1.output(frame)) {
        form.light = StatusLight::Green;
    } else {
        // A closed port, or one that refused the write: nothing went out.
        form.light = StatusLight::Red;
    }
}
