#pragma once

#include "form/window.h"

// How one register read ended, for the polling tick that runs it.
enum class ReadOutcome {
    Sent,          // the request went out (or its writing failed silently past the port test)
    FieldRefused,  // a Modbus field failed its check; its message was shown
    CountsAhead,   // more replies counted than cycles: nothing sent, nothing shown
    PortClosed,    // the port was closed: message, red light, PortReady cleared
};

// One register read over the four Modbus fields: the operation behind both
// "单次" and the polling tick.
ReadOutcome registerRead(Window& w);

// "单次": one register read.
void readOnce(Window& w);
