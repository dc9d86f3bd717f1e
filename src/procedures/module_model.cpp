#include "procedures/module_model.h"

#include <cmath>
#include <string>

namespace {

// A voltage register value, or why the voltage does not fit one.
Result<std::uint16_t> voltageRegister(double voltage, const char* what) {
    const double rounded = std::round(voltage);
    if (!(rounded >= 0 && rounded <= 65535)) {
        return Failure{std::string("the proposed ") + what + " (" + std::to_string(rounded) +
                       ") does not fit the register (0 to 65535)"};
    }
    return static_cast<std::uint16_t>(rounded);
}

double scaleOf(const ParameterValues& parameters) {
    return std::pow(10.0, parameters[kDecimalsParameter]);
}

}  // namespace

Result<ShownRange> shownRange(const ParameterValues& parameters) {
    const std::uint16_t decimals = parameters[kDecimalsParameter];
    if (decimals > 2) {
        return Failure{"the module names " + std::to_string(decimals) +
                       " decimals; a reading cannot be scaled"};
    }
    const std::uint16_t low = parameters[*parameterIndex("range-low")];
    const std::uint16_t high = parameters[*parameterIndex("range-high")];
    if (high <= low) {
        return Failure{"the range runs from " + std::to_string(low) + " to " +
                       std::to_string(high) + "; it must rise"};
    }
    const double scale = scaleOf(parameters);
    return ShownRange{low / scale, high / scale};
}

Result<std::uint16_t> proposedVoltageLow(double zeroVoltage) {
    return voltageRegister(zeroVoltage, "voltage-low");
}

Result<std::uint16_t> proposedVoltageHigh(const ParameterValues& parameters, double zeroVoltage,
                                          double spanVoltage, double spanGas) {
    const double rangeLow = parameters[*parameterIndex("range-low")];
    const double rangeHigh = parameters[*parameterIndex("range-high")];
    const double displayCalibration = parameters[*parameterIndex("display-calibration")];
    if (displayCalibration == 0) {
        return Failure{"display-calibration is 0: the module reads 0 whatever the voltage"};
    }
    // The register value the line must reach before the display factor.
    const double target = spanGas * scaleOf(parameters) * 1000 / displayCalibration;
    if (target <= rangeLow) {
        return Failure{"the span gas lies at or below the range's low end"};
    }
    if (std::abs(spanVoltage - zeroVoltage) < 0.5) {
        return Failure{"the sensor gave the same voltage in span gas as in zero gas"};
    }
    const double voltageHigh =
        zeroVoltage + (spanVoltage - zeroVoltage) * (rangeHigh - rangeLow) / (target - rangeLow);
    Result<std::uint16_t> proposed = voltageRegister(voltageHigh, "voltage-high");
    if (proposed && *proposed == std::round(zeroVoltage)) {
        return Failure{"the proposed voltage-high equals voltage-low: the line would be flat"};
    }
    return proposed;
}
