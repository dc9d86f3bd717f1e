#pragma once

#include <string>

#include "history/run.h"

// The run as one JSON document for other systems: keys in a fixed order,
// numbers as stored, so the same run always gives the same bytes.
std::string reportJson(const Run& run);
