#pragma once

#include "form/window.h"

// "设置" of row index + 2: writes that field into the parameter's register.
void writeParameter(Window& w, int index);

// A gas preset (0 CO, 1 NH3, 2 H2S, 3 CO2, 4 O2): fills the eight parameter fields.
void fillGasPreset(Window& w, int index);
