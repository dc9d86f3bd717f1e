#pragma once

#include "app/window.h"
#include "fake_comm_port.h"
#include "recording_dialogs.h"

// A window over a fake port and recorded message boxes, with its design-time
// contents (no start-up run).
struct WindowFixture {
    FakeCommPort port;
    RecordingDialogs dialogs;
    Window w{Form{}, port, dialogs};
};
