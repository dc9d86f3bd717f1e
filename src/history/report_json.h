#pragma once

#include <functional>
#include <string>

#include "history/run.h"

// The run as one JSON document for other systems: keys in a fixed order,
// numbers as stored, so the same run always gives the same bytes; its
// reason in the words given (English, as other systems read it).
std::string reportJson(const Run& run, const std::function<std::string(const Failure&)>& words);
