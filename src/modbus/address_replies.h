#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "modbus/frame.h"
#include "modbus/reply_verdict.h"

// What an address reply says: the verdict, and the address it names when it
// may be taken; the window and the module client judge address replies here. On a shared bus a late
// reply to another master, a reply of another station, or noise that happens to carry a right CRC
// would otherwise land in the window as this module's.
struct AddressReply {
    ReplyCheck check;
    std::optional<std::uint8_t> address;  // only with an accepted check
};

// The new address in the module's reply to an address change: station (the
// address it had or the new one), function, register high byte, the new
// address, CRC (six bytes).
AddressReply changedAddress(const Frame& request, std::span<const std::uint8_t> reply);

// The address the module names in byte 0 of its reply to an address read (a
// function 3 reply of one register) or to a parameter write (the echo).
AddressReply reportedAddress(const Frame& request, std::span<const std::uint8_t> reply);
