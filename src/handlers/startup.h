#pragma once

#include "form/window.h"

// Start-up: runs once when the window has been created with its design-time
// contents, before it is first shown. Selects "9600" and "COM1" from code,
// which runs their selection handlers nested, and so opens COM1.
void startUp(Window& w);
