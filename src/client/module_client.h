#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/result.h"
#include "client/line_clock.h"
#include "client/module_line.h"
#include "client/parameters.h"
#include "serial/comm_port.h"

// The ten registers of one read.
struct ModuleReading {
    std::uint8_t station = 0;         // the station that answered
    std::uint16_t concentration = 0;  // as the module sends it
    std::uint16_t voltage = 0;
    ParameterValues parameters{};
    // The reply it was decoded from, as it came off the line, CRC included.
    std::vector<std::uint8_t> reply;

    // The concentration with the decimals the same reply names (0, 1 or 2);
    // nothing when it names another number.
    std::optional<double> scaledConcentration() const;
};

// The parameters a write set is to change; the others keep what the module holds.
using ParameterChanges = std::array<std::optional<std::uint16_t>, kParameterCount>;

// What a write set found, asked for and left behind, parameter by parameter.
struct ParameterWrite {
    ParameterValues asFound{};
    ParameterValues wanted{};                     // as found, with the changes
    std::array<bool, kParameterCount> written{};  // a write went out and its echo came back
    bool rolledBack = false;                      // the values found were written back
    std::optional<ParameterValues> held;          // the last read; nothing when it failed
    Result<void> result;                          // done and verified, or why not
};

// The operations a bench needs from a module, each verified by the module's
// own answers. See ModuleLine for how the client shares the port.
class ModuleClient {
public:
    // The one-station case: a line of its own on the port.
    ModuleClient(CommPort& port, LineClock& clock);
    // A station of a line that other modules share: every request goes
    // through `line`, which takes them one at a time.
    explicit ModuleClient(LineAccess& line);
    ModuleClient(const ModuleClient&) = delete;
    ModuleClient& operator=(const ModuleClient&) = delete;

    // The line of a client made on a port, and only of one: a client on a
    // shared line has none of its own (its requests wait their turn on the
    // line's thread, which alone sets the line's rate).
    ModuleLine& line() { return *own_; }

    // Asked between requests; an operation that sees it stops there (a write
    // set after putting back what it found).
    void setCancel(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
    bool cancelled() const { return cancelled_ && cancelled_(); }

    Result<ModuleReading> readRegisters(std::uint8_t station);
    Result<ParameterValues> readParameters(std::uint8_t station);

    // Reads the parameters as found, writes those that differ from the
    // changes (checking each echo) and reads them back. On a refused write,
    // a read-back that differs or a cancel, writes the values found back and
    // reads again.
    ParameterWrite writeParameters(std::uint8_t station, const ParameterChanges& changes);

    // The station of whoever answers to station 250.
    Result<std::uint8_t> readAddress();

    // Moves the module at `current` to `next` (1 to 250), confirmed by a
    // read at `next`.
    Result<void> changeAddress(std::uint8_t current, std::uint8_t next);

private:
    void rollBack(std::uint8_t station, const std::array<bool, kParameterCount>& touched,
                  ParameterWrite& report, Failure why);

    std::optional<ModuleLine> own_;
    LineAccess& line_;
    std::function<bool()> cancelled_;
};
