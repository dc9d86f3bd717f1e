#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/gas_schedule.h"
#include "sim/parameters.h"

// The sensor between the gas and the module: its output voltage follows the
// true concentration through a first-order lag, with a zero and a
// sensitivity of its own and a little noise. The module then reads that
// voltage through its parameters, so a module whose parameters do not fit
// its sensor reads wrong until it is calibrated.
namespace sim {

// How the sensor differs from what the module assumes, as given on the
// command line.
struct SensorModel {
    GasSchedule schedule;  // empty: no gas until told otherwise
    double tauSeconds = 8;
    // The output at zero gas lies this many millivolts above where the
    // starting parameters put it.
    double zeroErrorMv = 20;
    // The sensitivity as a multiple of the one the starting parameters
    // assume (1: as assumed; negative: an output that falls with the gas).
    double gainFactor = 0.9;
    // This sensor's time constant as a multiple of the one given, here and
    // by the control socket: sensors of one kind are not all equally quick.
    double tauFactor = 1;
    // The chamber's: a gas the valves let in fills the chamber through a
    // first-order lag of this time constant, and the sensor follows what
    // the chamber holds (0: the chamber holds the gas at once).
    double flushTauSeconds = 0;
};

// The noise on the output, one standard deviation, in 0.1 mV.
inline constexpr double kSensorNoise = 2;

class Sensor {
public:
    // `assumed` are the parameters the module starts with: their line from
    // (voltage-low, range-low) to (voltage-high, range-high) is what the
    // sensor's zero error and gain factor are measured against.
    Sensor(const SensorModel& model, const Parameters& assumed, std::uint64_t seed);

    // Times are milliseconds since the start. A time before the last one the
    // sensor was moved to counts as that one.
    void advanceTo(std::uint64_t ms);
    // The gas at the sensor from `ms` on, at once: a step of the schedule, a
    // gas set by hand.
    void setGas(double concentration, std::uint64_t ms);
    // What flows into the chamber from `ms` on: a gas the chamber is flushed
    // towards, or nothing, when the flow stops and the chamber keeps what it
    // holds.
    void setInlet(std::optional<double> concentration, std::uint64_t ms);
    // The time constant given, which this sensor takes times its factor.
    void setTau(double seconds, std::uint64_t ms);
    void setDrift(double unitsPerHour, std::uint64_t ms);

    // The true concentration, in raw range units, as of the last time the
    // sensor was moved to: what flows in (the chamber approaches it).
    double gas() const { return state_.gas; }
    // What the chamber holds, as of the same moment.
    double chamber() const { return state_.chamber; }
    // What the sensor puts out at `ms`, in 0.1 mV, noise included.
    double outputAt(std::uint64_t ms) const;
    // The same without the noise.
    double steadyOutputAt(std::uint64_t ms) const;

private:
    struct State {
        double seconds = 0;
        double gas = 0;
        double chamber = 0;  // the gas as the chamber's flush has caught up with it
        double sensed = 0;   // the chamber as the lagging sensor has caught up with it
        double drift = 0;    // raw units the zero has wandered by so far
        std::size_t nextStep = 0;
    };
    State stateAt(std::uint64_t ms) const;
    void settle(State& state, double seconds) const;

    GasSchedule schedule_;
    double tauSeconds_;
    double tauFactor_;
    double flushTauSeconds_;
    double driftPerHour_ = 0;
    double zeroOutput_;   // 0.1 mV at zero gas
    double sensitivity_;  // 0.1 mV per raw unit
    std::uint64_t seed_;
    State state_;
};

}  // namespace sim
