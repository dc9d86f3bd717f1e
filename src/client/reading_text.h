#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/module_client.h"

// The concentration as the module means it: its register with the last
// `decimals` digits after the point, every one of them shown, so that
// readings stand in a column ("3.20" above "3.23"). Nothing when the module
// names more than 2 decimals, which no reading can be scaled by.
std::optional<std::string> concentrationText(const ModuleReading& reading);
