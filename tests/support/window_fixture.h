#pragma once

#include "fake_comm_port.h"
#include "form/window.h"
#include "recording_dialogs.h"

// A window over a fake port and recorded message boxes, with its design-time
// contents (no start-up run).
struct WindowFixture {
    FakeCommPort port;
    RecordingDialogs dialogs;
    Window w{Form{}, port, dialogs};
};
