#include "client/module_client.h"

#include <cmath>

#include "modbus/protocol.h"
#include "modbus/request_frames.h"

namespace {

constexpr std::string_view kCancelled = "cancelled";

// Register k of a read reply (station, function, byte count, registers, CRC).
std::uint16_t registerOf(const std::vector<std::uint8_t>& reply, std::size_t k) {
    return static_cast<std::uint16_t>(reply[3 + 2 * k] << 8 | reply[4 + 2 * k]);
}

std::string differences(const ParameterValues& expected, const ParameterValues& held) {
    std::string text;
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        if (held[i] != expected[i]) {
            text += text.empty() ? "" : ", ";
            text += std::string(kParameters[i].name) + " holds " + std::to_string(held[i]) +
                    ", not " + std::to_string(expected[i]);
        }
    }
    return text;
}

}  // namespace

std::optional<double> ModuleReading::scaledConcentration() const {
    const std::uint16_t decimals = parameters[kDecimalsParameter];
    if (decimals > 2) {
        return std::nullopt;
    }
    return concentration / std::pow(10.0, decimals);
}

ModuleClient::ModuleClient(CommPort& port, LineClock& clock)
    : own_(std::in_place, port, clock), line_(*own_) {}

ModuleClient::ModuleClient(LineAccess& line) : line_(line) {}

Result<ModuleReading> ModuleClient::readRegisters(std::uint8_t station) {
    const Exchange exchange = line_.transact(registerReadRequest(
        station, kReadHoldingRegisters, kConcentrationRegister, kReadableRegisters));
    if (!exchange.answered()) {
        return Failure{"reading the registers: " + exchange.describe()};
    }
    ModuleReading reading;
    reading.station = exchange.reply[0];
    reading.concentration = registerOf(exchange.reply, kConcentrationRegister);
    reading.voltage = registerOf(exchange.reply, kVoltageRegister);
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        reading.parameters[i] = registerOf(exchange.reply, kFirstParameterReadRegister + i);
    }
    reading.reply = exchange.reply;
    return reading;
}

Result<ParameterValues> ModuleClient::readParameters(std::uint8_t station) {
    const Exchange exchange = line_.transact(registerReadRequest(
        station, kReadHoldingRegisters, kFirstParameterReadRegister, kParameterCount));
    if (!exchange.answered()) {
        return Failure{"reading the parameters: " + exchange.describe()};
    }
    ParameterValues values{};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        values[i] = registerOf(exchange.reply, i);
    }
    return values;
}

ParameterWrite ModuleClient::writeParameters(std::uint8_t station,
                                             const ParameterChanges& changes) {
    ParameterWrite report;
    const Result<ParameterValues> found = readParameters(station);
    if (!found) {
        report.result = Failure{found.error() + "; nothing was written"};
        return report;
    }
    report.asFound = *found;
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        report.wanted[i] = changes[i].value_or(report.asFound[i]);
    }

    // Parameters whose write went out and was not refused: they may have
    // changed, so a roll-back writes them back.
    std::array<bool, kParameterCount> touched{};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        if (report.wanted[i] == report.asFound[i]) {
            continue;
        }
        if (cancelled()) {
            rollBack(station, touched, report, std::string(kCancelled));
            return report;
        }
        const Exchange exchange = line_.transact(
            registerWriteRequest(station, kParameters[i].writeRegister, report.wanted[i]));
        touched[i] = exchange.outcome != Outcome::Exception && exchange.outcome != Outcome::NotSent;
        if (!exchange.answered()) {
            rollBack(station, touched, report,
                     "writing " + std::string(kParameters[i].name) + ": " + exchange.describe());
            return report;
        }
        report.written[i] = true;
    }

    const Result<ParameterValues> readBack = readParameters(station);
    if (!readBack) {
        rollBack(station, touched, report, readBack.error());
        return report;
    }
    report.held = *readBack;
    if (*readBack != report.wanted) {
        rollBack(station, touched, report,
                 "the read-back differs: " + differences(report.wanted, *readBack));
    }
    return report;
}

// Whatever happens here, the user learns what the module holds at the end.
// A cancel is not asked: leaving half a set behind is what it would cause.
void ModuleClient::rollBack(std::uint8_t station, const std::array<bool, kParameterCount>& touched,
                            ParameterWrite& report, const std::string& why) {
    std::string message = why;
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        if (!touched[i]) {
            continue;
        }
        report.rolledBack = true;
        const Exchange exchange = line_.transact(
            registerWriteRequest(station, kParameters[i].writeRegister, report.asFound[i]));
        if (!exchange.answered()) {
            message +=
                "; writing back " + std::string(kParameters[i].name) + ": " + exchange.describe();
        }
    }
    if (report.rolledBack) {
        message += "; the values found were written back";
    }
    const Result<ParameterValues> after = readParameters(station);
    if (!after) {
        report.held.reset();
        message += "; what the module holds is unknown: " + after.error();
    } else {
        report.held = *after;
        if (*after != report.asFound) {
            message += "; the module does not hold the values found: " +
                       differences(report.asFound, *after);
        }
    }
    report.result = Failure{message};
}

Result<std::uint8_t> ModuleClient::readAddress() {
    const Exchange exchange = line_.transact(addressReadRequest());
    if (!exchange.answered()) {
        return Failure{"reading the address: " + exchange.describe()};
    }
    return exchange.reply[0];
}

Result<void> ModuleClient::changeAddress(std::uint8_t current, std::uint8_t next) {
    if (current < kFirstStation) {
        return Failure{"the present address must be 1 to 255"};
    }
    if (next < kFirstStation || next > kAnyStation) {
        return Failure{"the new address must be 1 to 250"};
    }
    const Exchange change = line_.transact(addressChangeRequest(current, next));
    if (change.outcome == Outcome::Exception || change.outcome == Outcome::NotSent) {
        return Failure{"changing the address: " + change.describe()};
    }
    // A module that took the change answers at its new address, even when
    // its reply to the change was lost.
    const Exchange confirm =
        line_.transact(registerReadRequest(next, kReadHoldingRegisters, kConcentrationRegister, 1));
    if (confirm.answered()) {
        return {};
    }
    if (!change.answered()) {
        return Failure{"changing the address: " + change.describe()};
    }
    return Failure{"the module took the address " + std::to_string(next) +
                   " but does not answer at it: " + confirm.describe()};
}
