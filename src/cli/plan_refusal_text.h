#pragma once

#include <string>

#include "session/plan_inputs.h"

// Why gasbench-cli refuses a calibration's options, in its own words: the
// option, what it was given and what it takes.
std::string refusalText(const RefusedInput& refused);
