#pragma once

#include "app/window.h"

// "单次": one register read.
void comDoOnce_Click(Window& w);
