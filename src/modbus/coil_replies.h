#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "modbus/frame.h"

// The states a reply to a read of coils reports, the first coil asked for
// first (true: on). Its data is eight coils a byte, the first of them in the
// low-order bit, the bits past the last coil padding. Nothing unless the
// reply is whole and intact, comes from the station asked with the function
// asked, and carries the bytes of this read's count of coils.
std::optional<std::vector<bool>> coilStates(const Frame& request,
                                            std::span<const std::uint8_t> reply);
