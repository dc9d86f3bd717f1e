/*
 * Turns a module's parameters into the range and readings they imply, and settled voltages into
 * new voltage registers. lineReading follows the module's straight line from voltage to
 * concentration; proposedVoltageHigh solves the same line backwards for its upper end. The
 * functions keep no state and write nothing: a proposal is returned as values, or as a Failure
 * naming why no usable register exists.
 */
#include "procedures/module_model.h"

#include <cmath>
#include <string>

#include "procedures/number_text.h"

namespace {

// A voltage register value, or why the voltage is not one a module can hold.
Result<std::uint16_t> voltageRegister(double voltage, const char* what) {
    // Rounding comes before the range test, so 20000.4 is accepted as 20000 and 20000.6 is
    // refused. The negated condition also refuses NaN, which fails both comparisons, before the
    // cast.
    const double rounded = std::round(voltage);
    if (!(rounded >= 0 && rounded <= kVoltageLimit)) {
        return Failure(FailureCode::VoltageOutOfRange,
                       {what, numberText(rounded), numberText(kVoltageLimit)});
    }
    return static_cast<std::uint16_t>(rounded);
}

double scaleOf(const ParameterValues& parameters) {
    return std::pow(10.0, parameters[kDecimalsParameter]);
}

}  // namespace

// Decimals are checked before they are used as a scale. With decimals 2, registers 0 and 10000
// become 0 to 100.
Result<ShownRange> shownRange(const ParameterValues& parameters) {
    const std::uint16_t decimals = parameters[kDecimalsParameter];
    if (decimals > 2) {
        return Failure(FailureCode::TooManyDecimals, {std::to_string(decimals)});
    }
    const std::uint16_t low = parameters[*parameterIndex("range-low")];
    const std::uint16_t high = parameters[*parameterIndex("range-high")];
    if (high <= low) {
        return Failure(FailureCode::RangeMustRise, {std::to_string(low), std::to_string(high)});
    }
    const double scale = scaleOf(parameters);
    return ShownRange{low / scale, high / scale};
}

// Works in register units and scales last. With voltages 5000 and 15000, range 0 to 10000,
// display-calibration 1000 and decimals 2, a voltage of 10000 gives 50 and 4900 gives -1.
std::optional<double> lineReading(const ParameterValues& parameters, double voltage) {
    const double voltageLow = parameters[kVoltageLowParameter];
    const double voltageHigh = parameters[kVoltageHighParameter];
    if (voltageHigh == voltageLow) {
        return std::nullopt;
    }
    const double rangeLow = parameters[*parameterIndex("range-low")];
    const double rangeHigh = parameters[*parameterIndex("range-high")];
    const double displayCalibration = parameters[*parameterIndex("display-calibration")];
    const double raw =
        rangeLow + (voltage - voltageLow) * (rangeHigh - rangeLow) / (voltageHigh - voltageLow);
    return raw * displayCalibration / 1000 / scaleOf(parameters);
}

Result<ParameterChanges> proposedZero(const ParameterValues& parameters, double zeroVoltage) {
    const Result<std::uint16_t> low = voltageRegister(zeroVoltage, "voltage-low");
    if (!low) {
        return low.failure();
    }
    // The shift is taken from the rounded register, so both ends move by the same whole number:
    // 5813 and 15813 with zero at 5900.4 become 5900 and 15900.
    const double shift = double(*low) - parameters[kVoltageLowParameter];
    const Result<std::uint16_t> high =
        voltageRegister(parameters[kVoltageHighParameter] + shift, "voltage-high");
    if (!high) {
        return Failure(FailureCode::WhereZeroShiftPutsIt, {numberText(shift)}, {high.failure()});
    }
    ParameterChanges changes{};
    changes[kVoltageLowParameter] = *low;
    changes[kVoltageHighParameter] = *high;
    return changes;
}

double sensitivityRatio(const ParameterValues& found, const ParameterValues& proposed) {
    const double foundSpan = double(found[kVoltageHighParameter]) - found[kVoltageLowParameter];
    const double proposedSpan =
        double(proposed[kVoltageHighParameter]) - proposed[kVoltageLowParameter];
    // A found span of 0 has no ratio; 0 is returned instead of dividing by it.
    return foundSpan == 0 ? 0 : proposedSpan / foundSpan;
}

Result<std::uint16_t> proposedVoltageHigh(const ParameterValues& parameters, double zeroVoltage,
                                          double spanVoltage, double spanGas) {
    const double rangeLow = parameters[*parameterIndex("range-low")];
    const double rangeHigh = parameters[*parameterIndex("range-high")];
    const double displayCalibration = parameters[*parameterIndex("display-calibration")];
    if (displayCalibration == 0) {
        return Failure(FailureCode::DisplayCalibrationZero);
    }
    // The register value the line must reach before the display factor.
    const double target = spanGas * scaleOf(parameters) * 1000 / displayCalibration;
    // At or below the range's low end, the division further down would be by zero or turn the
    // slope over.
    if (target <= rangeLow) {
        return Failure(FailureCode::SpanGasAtRangeLow);
    }
    // Voltages less than half a register unit apart give no slope to extend.
    if (std::abs(spanVoltage - zeroVoltage) < 0.5) {
        return Failure(FailureCode::SameVoltageInSpan);
    }
    // With zero at 5000, span at 9000, range 0 to 10000 and a target of 5000, this gives 5000 +
    // 4000 * 10000 / 5000 = 13000.
    const double voltageHigh =
        zeroVoltage + (spanVoltage - zeroVoltage) * (rangeHigh - rangeLow) / (target - rangeLow);
    Result<std::uint16_t> proposed = voltageRegister(voltageHigh, "voltage-high");
    // Rounding can still merge the two ends, as when 5000.2 becomes 5000, and lineReading has no
    // answer for equal voltages.
    if (proposed && *proposed == std::round(zeroVoltage)) {
        return Failure(FailureCode::FlatLine);
    }
    return proposed;
}
