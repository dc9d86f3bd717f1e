#pragma once

#include "form/window.h"

void startPolling(Window& w);  // "循环": start or restart polling
void stopPolling(Window& w);   // "停止"
void pollTick(Window& w);      // one polling cycle
