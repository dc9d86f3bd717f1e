#pragma once

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "client/module_client.h"
#include "client/parameters.h"

// What the procedures assume of a module, and the only place they use it.
//
// The module reads its sensor's output voltage (in 0.1 mV) and reports the
// concentration on the straight line through (voltage-low, range-low) and
// (voltage-high, range-high), times display-calibration / 1000, as a register
// whose last `decimals` digits are decimals. Zero gas is the range's low end.
//
// So a zero calibration moves voltage-low to the voltage the sensor gives in
// zero gas, and a span calibration moves voltage-high so that the line
// through the zero voltage and the span voltage passes through the applied
// concentration. The check that ends every calibration holds the module's
// reading against the applied gas, so a module that does not follow this
// model fails there and keeps what it had.

// A module's range in the unit it shows (the register scaled by its decimals).
struct ShownRange {
    double low = 0;
    double high = 0;

    double span() const { return high - low; }
    // `percent` of the span, as a distance in the unit shown.
    double part(double percent) const { return span() * percent / 100; }
    // The concentration `percent` of the way from low to high.
    double at(double percent) const { return low + part(percent); }
};

// The range the parameters name; refused when the decimals are not 0, 1 or
// 2, or the range is empty or upside down, since no reading could be judged
// against it.
Result<ShownRange> shownRange(const ParameterValues& parameters);

// The highest voltage a module's voltage registers may hold: 2000.0 mV.
inline constexpr double kVoltageLimit = 20000;

// What the parameters make of `voltage` (0.1 mV) in the unit shown, on the
// line itself: below the range's low end too, where the module reports 0.
// A reading of 0 cannot tell a zero set too high from zero gas; this can.
// Nothing when voltage-low equals voltage-high.
std::optional<double> lineReading(const ParameterValues& parameters, double voltage);

// A zero calibration: voltage-low moved to `zeroVoltage` and voltage-high by
// the same shift, so the sensitivity the module holds stays. Refused when
// either would leave 0 to kVoltageLimit.
Result<ParameterChanges> proposedZero(const ParameterValues& parameters, double zeroVoltage);

// The sensitivity of `proposed` as a multiple of that of `found` (the
// voltage span between voltage-low and voltage-high): 1 for the same, below
// 0 for a slope turned over.
double sensitivityRatio(const ParameterValues& found, const ParameterValues& proposed);

// The voltage-high that makes `spanVoltage` read `spanGas` (in the unit
// shown) on a line that reads the range's low end at `zeroVoltage`.
Result<std::uint16_t> proposedVoltageHigh(const ParameterValues& parameters, double zeroVoltage,
                                          double spanVoltage, double spanGas);
