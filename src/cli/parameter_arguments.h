#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/module_client.h"
#include "base/result.h"

// The changes NAME=VALUE words ask for. Refuses, naming the word, an unknown
// name, a parameter named twice and a value that is not a whole number from
// 0 to 65535.
Result<ParameterChanges> parameterAssignments(const std::vector<std::string>& words);

// A whole number from 0 to 65535 in decimal digits; nothing for anything else.
std::optional<std::uint16_t> registerValueText(std::string_view text);

// The eight values the window's preset button for `gas` (CO, NH3, H2S, CO2,
// O2, in any case) fills in; nothing for another gas.
std::optional<ParameterValues> presetValues(std::string_view gas);

// Every parameter set to `values`.
ParameterChanges changesTo(const ParameterValues& values);
