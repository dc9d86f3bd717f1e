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

// How much of the chamber's distance from its inlet at the start of a stretch
// is in the sensor's distance from it `t` seconds on: a lag (the sensor's)
// behind a lag (the chamber's flush), the exact response of the two in turn,
// (e^-t/tauChamber - e^-t/tauSensor) / (1 - tauSensor / tauChamber). Written
// so that neither equal time constants nor long stretches lose it.
double lagBehindLag(double t, double tauChamber, double tauSensor) {
    const double a = t / tauChamber;
    const double b = t / tauSensor;
    const double x = b - a;
    if (std::abs(x) <= 1) {
        return b * std::exp(-b) * (x == 0 ? 1 : std::expm1(x) / x);
    }
    return (std::exp(-a) - std::exp(-b)) / (1 - tauSensor / tauChamber);
}

}  // namespace

Sensor::Sensor(const SensorModel& model, const Parameters& assumed, std::uint64_t seed)
    : schedule_(model.schedule),
      tauSeconds_(model.tauSeconds * model.tauFactor),
      tauFactor_(model.tauFactor),
      flushTauSeconds_(model.flushTauSeconds),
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
    state_.chamber = state_.gas;
    state_.sensed = state_.gas;
}

void Sensor::settle(State& state, double until) const {
    const double elapsed = std::max(0.0, until - state.seconds);
    // The exact step response of a first-order lag over a stretch of
    // constant gas, so the result does not depend on how often it is asked.
    // Without a time constant the sensor is at the gas the moment it changes,
    // and the chamber too.
    const double chamberBehind = flushTauSeconds_ > 0 ? std::exp(-elapsed / flushTauSeconds_) : 0.0;
    const double chamberFrom = state.chamber - state.gas;
    double sensed = 0;
    if (tauSeconds_ <= 0) {
        sensed = chamberFrom * chamberBehind;
    } else {
        sensed = (state.sensed - state.gas) * std::exp(-elapsed / tauSeconds_);
        if (chamberFrom != 0 && flushTauSeconds_ > 0) {
            sensed += chamberFrom * lagBehindLag(elapsed, flushTauSeconds_, tauSeconds_);
        }
    }
    state.sensed = state.gas + sensed;
    state.chamber = state.gas + chamberFrom * chamberBehind;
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
        state.chamber = step.concentration;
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
    state_.chamber = concentration;
}

void Sensor::setInlet(std::optional<double> concentration, std::uint64_t ms) {
    advanceTo(ms);
    // With no flow the chamber is its own inlet: it stays as it is.
    state_.gas = concentration.value_or(state_.chamber);
    if (flushTauSeconds_ <= 0) {
        state_.chamber = state_.gas;
    }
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
