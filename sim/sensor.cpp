#include "sim/sensor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/split_mix.h"

namespace sim {

namespace {

// A standard normal number that depends on the seed and the millisecond only
// (Box-Muller), so that one moment always reads the same.
double normalAt(std::uint64_t seed, std::uint64_t ms) {
    const std::uint64_t first = splitMix(splitMix(seed ^ 0x5E45) ^ ms);
    const double u = 1.0 - unitInterval(first);  // (0, 1]: the logarithm stays finite
    const double v = unitInterval(splitMix(first));
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2 * std::numbers::pi * v);
}

double seconds(std::uint64_t ms) {
    return double(ms) / 1000.0;
}

}  // namespace

Sensor::Sensor(const SensorModel& model, const Parameters& assumed, std::uint64_t seed)
    : schedule_(model.schedule),
      tauSeconds_(model.tauSeconds * model.tauFactor),
      tauFactor_(model.tauFactor),
      seed_(seed) {
    const double rangeWidth = double(assumed.rangeHigh()) - assumed.rangeLow();
    const double assumedSlope =
        rangeWidth != 0 ? (double(assumed.voltageHigh()) - assumed.voltageLow()) / rangeWidth : 0;
    const double assumedZero = assumed.voltageLow() - assumedSlope * assumed.rangeLow();
    zeroOutput_ = assumedZero + model.zeroErrorMv * 10;
    sensitivity_ = assumedSlope * model.gainFactor;
    // The sensor has sat in the gas of the start long enough to have settled.
    while (state_.nextStep < schedule_.size() && schedule_[state_.nextStep].atSeconds <= 0) {
        state_.gas = schedule_[state_.nextStep++].concentration;
    }
    state_.sensed = state_.gas;
}

void Sensor::settle(State& state, double until) const {
    const double elapsed = std::max(0.0, until - state.seconds);
    // The exact step response of a first-order lag over a stretch of
    // constant gas, so the result does not depend on how often it is asked.
    // Without a time constant the sensor is at the gas the moment it changes.
    const double behind = tauSeconds_ > 0 ? std::exp(-elapsed / tauSeconds_) : 0.0;
    state.sensed = state.gas + (state.sensed - state.gas) * behind;
    state.drift += driftPerHour_ * elapsed / 3600.0;
    state.seconds += elapsed;
}

Sensor::State Sensor::stateAt(std::uint64_t ms) const {
    State state = state_;
    const double until = seconds(ms);
    while (state.nextStep < schedule_.size() && schedule_[state.nextStep].atSeconds <= until) {
        const GasStep& step = schedule_[state.nextStep++];
        settle(state, step.atSeconds);
        state.gas = step.concentration;
    }
    settle(state, until);
    return state;
}

void Sensor::advanceTo(std::uint64_t ms) {
    state_ = stateAt(ms);
}

void Sensor::setGas(double concentration, std::uint64_t ms) {
    advanceTo(ms);
    state_.gas = concentration;
}

void Sensor::setTau(double tauSeconds, std::uint64_t ms) {
    advanceTo(ms);
    tauSeconds_ = tauSeconds * tauFactor_;
}

void Sensor::setDrift(double unitsPerHour, std::uint64_t ms) {
    advanceTo(ms);
    driftPerHour_ = unitsPerHour;
}

double Sensor::steadyOutputAt(std::uint64_t ms) const {
    const State state = stateAt(ms);
    return zeroOutput_ + sensitivity_ * (state.sensed + state.drift);
}

double Sensor::outputAt(std::uint64_t ms) const {
    return steadyOutputAt(ms) + kSensorNoise * normalAt(seed_, ms);
}

}  // namespace sim
