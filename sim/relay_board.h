#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "sim/module.h"

// The relay board that switches the bench's gas: a station of its own on a
// line, whose coils each open a solenoid valve, and behind each valve a gas
// (a channel). It answers a read of its coils (function 1) and a write of
// one coil (function 5), and refuses anything else. No I/O and no clock of
// its own, as the module.
//
// The board is interlocked, as a bench's should be: two gases never flow at
// once, so a write that would open a coil while another is open is refused
// (exception 3) and changes nothing. A coil with no gas behind it opens a
// valve that lets nothing in.
namespace sim {

inline constexpr std::uint16_t kRelayCoils = 16;

// A switch of the valves, for the chamber: from `ms` on the gas of the coil
// opened flows in, or nothing (every coil closed, or one with no gas behind
// it), and the chamber keeps what it holds.
struct ValveSwitch {
    std::uint64_t ms = 0;
    std::optional<double> inlet;  // raw range units
};

class RelayBoard {
public:
    // `channels`: the gas behind each coil that has one, in raw range units.
    RelayBoard(std::uint8_t station, int baud, std::map<std::uint16_t, double> channels);

    // The answer to one complete request heard while the master's side of
    // the line was set to `lineBaud`; nothing when the board keeps silent
    // (another station, another speed, a damaged request).
    std::optional<Reply> answer(std::span<const std::uint8_t> request, int lineBaud,
                                std::uint64_t nowMs);

    std::uint8_t address() const { return address_; }
    const std::array<bool, kRelayCoils>& coils() const { return coils_; }

    // The switches since last asked, in their order.
    std::vector<ValveSwitch> takeSwitches();

private:
    std::vector<std::uint8_t> readCoils(std::uint16_t first, int count) const;
    std::vector<std::uint8_t> writeCoil(std::span<const std::uint8_t> request, std::uint16_t coil,
                                        std::uint16_t value, std::uint64_t nowMs);

    std::uint8_t address_;
    int baud_;
    std::map<std::uint16_t, double> channels_;
    std::array<bool, kRelayCoils> coils_{};
    std::vector<ValveSwitch> switches_;
};

}  // namespace sim
