#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "modbus/frame.h"

// Whether a reply answers the request that was sent. On a shared bus a late
// reply to another master, a reply of another station, or noise that happens
// to carry a right CRC would otherwise land in the window as this module's.

// Whether `station` may answer the request: its own station, or any station
// 1 to 250 when it went to station 250, whoever is on the bus.
bool isFromRequestedStation(const Frame& request, std::uint8_t station);

// Whether the bytes hold a whole register reply (isWholeRegisterReply) from
// the request's station with the request's function.
bool answersRegisterRead(const Frame& request, std::span<const std::uint8_t> reply);

// The new address in the module's reply to an address change: station (the
// address it had or the new one), function, register high byte, the new
// address, CRC (six bytes).
std::optional<std::uint8_t> changedAddress(const Frame& request,
                                           std::span<const std::uint8_t> reply);

// The address the module names in byte 0 of its reply to an address read (a
// function 3 reply of one register) or to a parameter write (the echo).
std::optional<std::uint8_t> reportedAddress(const Frame& request,
                                            std::span<const std::uint8_t> reply);
