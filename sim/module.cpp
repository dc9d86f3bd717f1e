#include "sim/module.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modbus/crc16.h"
#include "sim/split_mix.h"

namespace sim {

namespace {

double phaseOf(std::uint64_t seed, std::uint64_t salt) {
    return unitInterval(splitMix(seed ^ salt)) * 2 * std::numbers::pi;
}

std::uint16_t clampedRegister(double value, double low, double high) {
    return static_cast<std::uint16_t>(std::lround(std::clamp(value, low, high)));
}

std::uint8_t high(std::uint16_t value) {
    return static_cast<std::uint8_t>(value >> 8);
}
std::uint8_t low(std::uint16_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

bool isParameterWrite(std::span<const std::uint8_t> request) {
    const int reg = request[2] << 8 | request[3];
    return request[1] == kWriteSingleRegister && reg >= kFirstParameterRegister &&
           reg < kFirstParameterRegister + kParameterCount;
}

}  // namespace

Reading readingAt(const Parameters& parameters, std::uint64_t seed, std::uint64_t nowMs,
                  int flicker) {
    const double rangeLow = std::min(parameters.rangeLow(), parameters.rangeHigh());
    const double rangeHigh = std::max(parameters.rangeLow(), parameters.rangeHigh());
    const double span = rangeHigh - rangeLow;
    const double seconds = double(nowMs) / 1000.0;
    const double twoPi = 2 * std::numbers::pi;
    // A quarter of the range, drifting slowly by a few per cent with a small
    // faster ripple on top: it looks like a sensor in still air, and the
    // phases come from the seed so two runs with one seed agree.
    const double share = 0.25 + 0.05 * std::sin(twoPi * seconds / 97.0 + phaseOf(seed, 1)) +
                         0.01 * std::sin(twoPi * seconds / 13.0 + phaseOf(seed, 2));
    double jump = 0;
    if (flicker > 0) {
        const auto width = std::uint64_t(flicker) * 2 + 1;
        jump = double(splitMix(splitMix(seed ^ 3) ^ nowMs) % width) - flicker;
    }
    Reading reading;
    // 65535 would be shown as 0 by the tool, so a reading stops at 65534.
    reading.concentration = clampedRegister(rangeLow + span * share + jump, 0, 65534);

    const double voltageLow = parameters.voltageLow();
    const double voltageHigh = parameters.voltageHigh();
    // A range of no width has no slope: the output stays at its low end.
    const double voltage = span > 0 ? voltageLow + (reading.concentration - rangeLow) *
                                                       (voltageHigh - voltageLow) / span
                                    : voltageLow;
    reading.voltage = clampedRegister(voltage, 0, 20000);
    return reading;
}

std::uint16_t reportedConcentration(const Parameters& parameters, std::uint16_t voltage) {
    const double voltageLow = parameters.voltageLow();
    const double voltageHigh = parameters.voltageHigh();
    double concentration = parameters.rangeLow();
    if (voltageHigh != voltageLow) {
        concentration += (voltage - voltageLow) *
                         (double(parameters.rangeHigh()) - parameters.rangeLow()) /
                         (voltageHigh - voltageLow);
    }
    concentration *= parameters.displayCalibration() / 1000.0;
    // 65535 is how a module marks a register it has no value for, and the
    // tool shows it as 0: a reading past the top stops one below.
    return clampedRegister(concentration, 0, 65534);
}

bool isBaudRate(int baud) {
    return std::find(kBaudRates.begin(), kBaudRates.end(), baud) != kBaudRates.end();
}

std::vector<std::uint8_t> exceptionReply(std::uint8_t station, std::uint8_t function,
                                         ExceptionCode code) {
    std::vector<std::uint8_t> reply{station, static_cast<std::uint8_t>(function | kExceptionBit),
                                    static_cast<std::uint8_t>(code)};
    appendCrc(reply);
    return reply;
}

Module::Module(const Settings& settings)
    : address_(settings.address),
      answersStation250_(settings.answersStation250),
      baud_(settings.baud),
      seed_(settings.seed),
      flicker_(settings.flicker),
      faults_(settings.faults),
      random_(settings.seed) {
    if (settings.sensor) {
        sensor_.emplace(*settings.sensor, parameters_, settings.seed);
    }
}

Reading Module::reading(std::uint64_t nowMs) const {
    if (!sensor_) {
        return readingAt(parameters_, seed_, nowMs, flicker_);
    }
    // The module measures its sensor from 0 to 2 V and works out the
    // concentration from what it measured.
    Reading reading;
    reading.voltage = clampedRegister(sensor_->outputAt(nowMs), 0, 20000);
    reading.concentration = reportedConcentration(parameters_, reading.voltage);
    return reading;
}

std::uint16_t Module::holdingRegister(int index, std::uint64_t nowMs) const {
    constexpr int kFirstParameter = kVoltageRegister + 1;
    if (index == kConcentrationRegister) {
        return reading(nowMs).concentration;
    }
    if (index == kVoltageRegister) {
        return reading(nowMs).voltage;
    }
    if (index >= kFirstParameter && index < kFirstParameter + kParameterCount) {
        return parameters_.values[std::size_t(index - kFirstParameter)];
    }
    return 0;  // reserved
}

bool Module::draw(double probability) {
    const double u = double(random_() >> 11) * 0x1.0p-53;  // [0, 1)
    return u < probability;
}

std::uint64_t Module::pick(std::uint64_t count) {
    return random_() % count;
}

std::optional<Reply> Module::answer(std::span<const std::uint8_t> request, int lineBaud,
                                    std::uint64_t nowMs) {
    // At another speed the module hears only garbage.
    if (lineBaud != baud_ || request.size() != 8 || !endsWithCrc(request)) {
        return std::nullopt;
    }
    const bool toAnyStation = request[0] == kAnyStation && answersStation250_;
    if (request[0] != address_ && !toAnyStation) {
        return std::nullopt;
    }
    // Moved on as requests come, the sensor never walks the schedule from
    // the start again.
    if (sensor_) {
        sensor_->advanceTo(nowMs);
    }

    // Every request heard draws all six faults in one order, so the sequence
    // of faults depends on the seed and the requests alone.
    const bool noReply = draw(faults_.noReply);
    const bool refuse = draw(faults_.exception);
    const bool damage = draw(faults_.damage);
    const bool cut = draw(faults_.shortReply);
    const bool late = draw(faults_.late);
    const bool noise = draw(faults_.noise);
    // The write faults draw only for a parameter write and only when they are
    // on, so a run without them draws as it always has.
    const bool parameterWrite = isParameterWrite(request);
    const bool refuseWrite =
        parameterWrite && faults_.refuseWrites > 0 && draw(faults_.refuseWrites);
    const bool ignoreWrite =
        parameterWrite && faults_.ignoreWrites > 0 && draw(faults_.ignoreWrites);

    if (noReply) {
        return std::nullopt;
    }
    Reply reply;
    if (refuse) {
        reply.bytes = exceptionReply(address_, request[1], ExceptionCode::DeviceFailure);
    } else if (refuseWrite) {
        reply.bytes = exceptionReply(address_, request[1], ExceptionCode::IllegalDataValue);
    } else {
        reply.bytes = serve(request, nowMs, !ignoreWrite);
    }
    if (damage) {
        const std::size_t at = pick(reply.bytes.size());
        reply.bytes[at] ^= static_cast<std::uint8_t>(1 + pick(255));
    }
    if (cut) {
        reply.bytes.resize(1 + pick(reply.bytes.size() - 1));
    }
    if (noise) {
        std::vector<std::uint8_t> stray(1 + pick(4));
        for (auto& byte : stray) {
            byte = static_cast<std::uint8_t>(pick(256));
        }
        reply.bytes.insert(reply.bytes.begin(), stray.begin(), stray.end());
    }
    if (late) {
        reply.delayMs = faults_.lateMs;
    }
    return reply;
}

std::vector<std::uint8_t> Module::serve(std::span<const std::uint8_t> request, std::uint64_t nowMs,
                                        bool keepWrite) {
    const std::uint8_t function = request[1];
    const int reg = request[2] << 8 | request[3];
    const int value = request[4] << 8 | request[5];

    if (function == kReadHoldingRegisters) {
        if (value == 0 || value > kMaxReadCount) {
            return exceptionReply(address_, function, ExceptionCode::IllegalDataValue);
        }
        // Any start the tool can put in its one byte is served; registers
        // past the ten real ones read as 0.
        if (reg > 255) {
            return exceptionReply(address_, function, ExceptionCode::IllegalDataAddress);
        }
        std::vector<std::uint8_t> reply{address_, function, static_cast<std::uint8_t>(2 * value)};
        for (int k = 0; k < value; ++k) {
            const std::uint16_t content = holdingRegister(reg + k, nowMs);
            reply.push_back(high(content));
            reply.push_back(low(content));
        }
        appendCrc(reply);
        return reply;
    }

    if (function == kWriteSingleRegister) {
        if (isParameterWrite(request)) {
            if (keepWrite) {
                parameters_.values[std::size_t(reg - kFirstParameterRegister)] =
                    static_cast<std::uint16_t>(value);
            }
            std::vector<std::uint8_t> echo(request.begin(), request.begin() + 6);
            echo[0] = address_;
            appendCrc(echo);
            return echo;
        }
        if (reg == kAddressRegister) {
            if (value < kFirstStation || value > kAnyStation) {
                return exceptionReply(address_, function, ExceptionCode::IllegalDataValue);
            }
            // The tool takes the new address from byte 3 of a six-byte reply.
            const std::uint8_t old = address_;
            address_ = static_cast<std::uint8_t>(value);
            std::vector<std::uint8_t> reply{old, function, request[2], address_};
            appendCrc(reply);
            return reply;
        }
        return exceptionReply(address_, function, ExceptionCode::IllegalDataAddress);
    }

    return exceptionReply(address_, function, ExceptionCode::IllegalFunction);
}

}  // namespace sim
