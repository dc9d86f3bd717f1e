#pragma once

#include "form/window.h"

// OnComm of MSComm1: counts the event, shows the received bytes and decodes
// them by ReplyKind.
void handleReply(Window& w);
