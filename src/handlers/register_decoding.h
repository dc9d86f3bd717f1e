#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "form/form.h"

// Where the register at position 0 of a reply goes in the value grid, by the
// start address text: 0 for start addresses 0 and 1 (and a text that is not a
// number), then two fields further for each address above 1. Nothing when the
// start address is so far out that no register can land.
std::optional<std::int64_t> registerFieldOffset(const std::string& startText);

// Writes the registers of a whole register reply into the value grid, by the
// start address and decimals that the form shows now, as the client's reading
// text words them. Reads only bytes 2 to B + 2 of the reply, all of which a
// whole reply holds.
void decodeRegisterData(Form& form, std::span<const std::uint8_t> reply);
