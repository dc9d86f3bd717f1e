#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/module.h"

// A mass-flow controller on a line: a station of its own with a setpoint
// register (written with function 6, read with 3) and a measured-flow
// register (read with 3), both in counts of `scale` flow units each, as the
// bench file describes one. The flow follows its setpoint through a
// first-order lag from wherever it was when the setpoint changed. No I/O and
// no clock of its own, as the module.
namespace sim {

struct MassFlowSettings {
    std::uint8_t station = 101;
    std::uint16_t setpointRegister = 0;
    std::uint16_t flowRegister = 1;
    double scale = 1;          // flow units a count stands for
    double lagTauSeconds = 1;  // 0: the flow is at its setpoint at once
};

class MassFlowController {
public:
    MassFlowController(MassFlowSettings settings, int baud);

    // The answer to one complete request heard while the master's side of
    // the line was set to `lineBaud`; nothing for another station, another
    // speed or a damaged request. Anything but the two registers is refused.
    std::optional<Reply> answer(std::span<const std::uint8_t> request, int lineBaud,
                                std::uint64_t nowMs);

    std::uint8_t address() const { return settings_.station; }
    // The flow at `nowMs`, in flow units.
    double flowAt(std::uint64_t nowMs) const;

private:
    std::vector<std::uint8_t> read(std::uint16_t first, std::uint16_t count,
                                   std::uint64_t nowMs) const;

    MassFlowSettings settings_;
    int baud_;
    std::uint16_t setpoint_ = 0;
    double from_ = 0;  // the flow, in counts, when the setpoint last changed
    std::uint64_t setAtMs_ = 0;
};

}  // namespace sim
