#pragma once

#include <cstdint>
#include <optional>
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

// A module put on a line while the bench runs, by the line
//   plug COMn STATION    a new module at STATION (1 to 250) on the line linked as COMn
struct Plug {
    int port = 1;
    std::uint8_t station = 1;
};

// Whether the line asks for a plug, well or badly: it starts with the word.
bool isPlugCommand(std::string_view line);

// The plug the line asks for; nothing, with what is wrong in `error`, when
// it is not one.
std::optional<Plug> plugCommand(std::string_view line, std::string& error);

// A fault of one module switched while the bench runs, by the lines
//   silent COMn STATION on|off         the modules at STATION on COMn answer nothing
//   ignore-writes COMn STATION on|off  they echo a parameter write but keep their values
struct ModuleSwitch {
    enum class Fault : std::uint8_t { Silent, IgnoreWrites };
    Fault fault = Fault::Silent;
    int port = 1;
    std::uint8_t station = 1;
    bool on = true;
};

// Whether the line asks for a module's switch, well or badly: it starts with
// one of the words.
bool isModuleSwitchCommand(std::string_view line);

// The switch the line asks for; nothing, with what is wrong in `error`, when
// it is not one.
std::optional<ModuleSwitch> moduleSwitchCommand(std::string_view line, std::string& error);

}  // namespace sim
