#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "client/parameters.h"
#include "form/form.h"
#include "procedures/module_model.h"

// The main window's fields read as the values they show, as the tool
// windows take them: whole numbers in their register's range, or nothing.

// txtValue(2) to txtValue(9) show the eight parameters.
inline constexpr std::size_t kFirstParameterField = 2;

// The parameter `i` (of kParameters) in its field.
std::optional<std::uint16_t> parameterShown(const Form& form, std::size_t i);
// All eight, when every field holds one.
std::optional<ParameterValues> parametersShown(const Form& form);
// The range they make, when they make one.
std::optional<ShownRange> rangeShown(const Form& form);
