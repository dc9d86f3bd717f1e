#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/sensor.h"

namespace sim {

// One line of the control socket, applied to the sensor at `ms` after the
// start:
//   gas VALUE            the true concentration from now on (raw units, 0 or more)
//   tau SECONDS          the sensor's time constant from now on (0 to 86400)
//   drift UNITS_PER_HOUR how fast its zero wanders from now on (either way)
// Returns what is wrong with the line, or an empty text when it was applied.
std::string runControlCommand(Sensor& sensor, std::string_view line, std::uint64_t ms);

}  // namespace sim
