#pragma once

#include <cstdint>

#include "form/window.h"
#include "modbus/frame.h"

// Steps the requests share: resetReceive every request, sendRequest those of
// the set buttons and the address frame.

// Switch the receive event off and drop whatever is still buffered, so that
// bytes of an earlier exchange cannot be taken for the reply to this one.
void resetReceive(Window& w);

// Keep the frame (the request its reply must answer), its CRC bytes and hex
// text, wait for a reply of replyBytes bytes, show the text and write the
// frame if the port is open. The light turns green for a frame that went out
// and red for one that did not.
void sendRequest(Window& w, const Frame& frame, std::int16_t replyBytes);
