#include "sim/module.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modbus/crc16.h"

namespace sim {

namespace {

std::uint64_t splitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

double phaseOf(std::uint64_t seed, std::uint64_t salt) {
    return double(splitMix(seed ^ salt) >> 11) * 0x1.0p-53 * 2 * std::numbers::pi;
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

bool isBaudRate(int baud) {
    return std::find(kBaudRates.begin(), kBaudRates.end(), baud) != kBaudRates.end();
}

bool hasValidCrc(std::span<const std::uint8_t> frame) {
    if (frame.size() < 3) {
        return false;
    }
    const std::uint16_t crc = crc16Modbus(frame.first(frame.size() - 2));
    return frame[frame.size() - 2] == low(crc) && frame[frame.size() - 1] == high(crc);
}

void appendCrc(std::vector<std::uint8_t>& frame) {
    const std::uint16_t crc = crc16Modbus(frame);
    frame.push_back(low(crc));
    frame.push_back(high(crc));
}

std::vector<std::uint8_t> exceptionReply(std::uint8_t station, std::uint8_t function,
                                         ExceptionCode code) {
    std::vector<std::uint8_t> reply{station, static_cast<std::uint8_t>(function | 0x80),
                                    static_cast<std::uint8_t>(code)};
    appendCrc(reply);
    return reply;
}

Module::Module(const Settings& settings)
    : address_(settings.address),
      baud_(settings.baud),
      seed_(settings.seed),
      flicker_(settings.flicker),
      faults_(settings.faults),
      random_(settings.seed) {}

std::uint16_t Module::holdingRegister(int index, std::uint64_t nowMs) const {
    if (index == 0) {
        return readingAt(parameters_, seed_, nowMs, flicker_).concentration;
    }
    if (index == 1) {
        return readingAt(parameters_, seed_, nowMs, flicker_).voltage;
    }
    if (index >= 2 && index < 2 + kParameterCount) {
        return parameters_.values[std::size_t(index - 2)];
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
    if (lineBaud != baud_ || request.size() != 8 || !hasValidCrc(request)) {
        return std::nullopt;
    }
    if (request[0] != address_ && request[0] != kWhoeverIsOnTheBus) {
        return std::nullopt;
    }

    // Every request heard draws all six faults in one order, so the sequence
    // of faults depends on the seed and the requests alone.
    const bool noReply = draw(faults_.noReply);
    const bool refuse = draw(faults_.exception);
    const bool damage = draw(faults_.damage);
    const bool cut = draw(faults_.shortReply);
    const bool late = draw(faults_.late);
    const bool noise = draw(faults_.noise);

    if (noReply) {
        return std::nullopt;
    }
    Reply reply;
    reply.bytes = refuse ? exceptionReply(address_, request[1], ExceptionCode::DeviceFailure)
                         : serve(request, nowMs);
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

std::vector<std::uint8_t> Module::serve(std::span<const std::uint8_t> request,
                                        std::uint64_t nowMs) {
    const std::uint8_t function = request[1];
    const int reg = request[2] << 8 | request[3];
    const int value = request[4] << 8 | request[5];

    if (function == 3) {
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

    if (function == 6) {
        if (reg >= kFirstParameterRegister && reg < kFirstParameterRegister + kParameterCount) {
            parameters_.values[std::size_t(reg - kFirstParameterRegister)] =
                static_cast<std::uint16_t>(value);
            std::vector<std::uint8_t> echo(request.begin(), request.begin() + 6);
            echo[0] = address_;
            appendCrc(echo);
            return echo;
        }
        if (reg == kAddressRegister) {
            if (value < 1 || value > 250) {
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
