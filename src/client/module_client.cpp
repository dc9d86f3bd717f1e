#include "client/module_client.h"

#include <cmath>

#include "modbus/protocol.h"
#include "modbus/request_frames.h"

namespace {

// Register k of a read reply (station, function, byte count, registers, CRC).
std::uint16_t registerOf(const std::vector<std::uint8_t>& reply, std::size_t k) {
    // k counts from the first register the request asked for: k = 2 takes bytes 7 and 8, high byte
    // first. The index is not checked, so the reply must already be judged an answer of at least k
    // + 1 registers.
    return static_cast<std::uint16_t>(reply[3 + 2 * k] << 8 | reply[4 + 2 * k]);
}

// A ParameterHolds for each parameter that does not hold what it should.
std::vector<Failure> differences(const ParameterValues& expected, const ParameterValues& held) {
    std::vector<Failure> found;
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        if (held[i] != expected[i]) {
            found.emplace_back(
                FailureCode::ParameterHolds,
                std::vector<std::string>{std::string(kParameters[i].name), std::to_string(held[i]),
                                         std::to_string(expected[i])});
        }
    }
    return found;
}

}  // namespace

// A concentration of 523 with 2 decimals gives 5.23; 3 decimals give nothing. Both numbers come
// from one reply, so they belong together.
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
        return Failure(FailureCode::ReadingRegisters, {}, {exchange.failure()});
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
        return Failure(FailureCode::ReadingParameters, {}, {exchange.failure()});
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
        report.result = found.failure().followedBy(Failure(FailureCode::NothingWritten));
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
            rollBack(station, touched, report, Failure(FailureCode::Cancelled));
            return report;
        }
        const Exchange exchange = line_.transact(
            registerWriteRequest(station, kParameters[i].writeRegister, report.wanted[i]));
        touched[i] = exchange.outcome != Outcome::Exception && exchange.outcome != Outcome::NotSent;
        if (!exchange.answered()) {
            rollBack(station, touched, report,
                     Failure(FailureCode::WritingParameter, {std::string(kParameters[i].name)},
                             {exchange.failure()}));
            return report;
        }
        report.written[i] = true;
    }

    const Result<ParameterValues> readBack = readParameters(station);
    if (!readBack) {
        rollBack(station, touched, report, readBack.failure());
        return report;
    }
    report.held = *readBack;
    if (*readBack != report.wanted) {
        rollBack(station, touched, report,
                 Failure(FailureCode::ReadBackDiffers, {}, differences(report.wanted, *readBack)));
    }
    return report;
}

// Whatever happens here, the user learns what the module holds at the end.
// A cancel is not asked: leaving half a set behind is what it would cause.
void ModuleClient::rollBack(std::uint8_t station, const std::array<bool, kParameterCount>& touched,
                            ParameterWrite& report, Failure why) {
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        if (!touched[i]) {
            continue;
        }
        report.rolledBack = true;
        const Exchange exchange = line_.transact(
            registerWriteRequest(station, kParameters[i].writeRegister, report.asFound[i]));
        if (!exchange.answered()) {
            why = why.followedBy(Failure(FailureCode::WritingBack,
                                         {std::string(kParameters[i].name)}, {exchange.failure()}));
        }
    }
    if (report.rolledBack) {
        why = why.followedBy(Failure(FailureCode::ValuesFoundWrittenBack));
    }
    const Result<ParameterValues> after = readParameters(station);
    if (!after) {
        report.held.reset();
        why = why.followedBy(Failure(FailureCode::HeldUnknown, {}, {after.failure()}));
    } else {
        report.held = *after;
        if (*after != report.asFound) {
            why = why.followedBy(Failure(FailureCode::NotHoldingValuesFound, {},
                                         differences(report.asFound, *after)));
        }
    }
    report.result = std::move(why);
}

Result<std::uint8_t> ModuleClient::readAddress() {
    const Exchange exchange = line_.transact(addressReadRequest());
    if (!exchange.answered()) {
        return Failure(FailureCode::ReadingAddress, {}, {exchange.failure()});
    }
    return exchange.reply[0];
}

Result<void> ModuleClient::changeAddress(std::uint8_t current, std::uint8_t next) {
    if (current < kFirstStation) {
        return Failure(FailureCode::PresentAddressOutOfRange);
    }
    if (next < kFirstStation || next > kAnyStation) {
        return Failure(FailureCode::NewAddressOutOfRange);
    }
    const Exchange change = line_.transact(addressChangeRequest(current, next));
    if (change.outcome == Outcome::Exception || change.outcome == Outcome::NotSent) {
        return Failure(FailureCode::ChangingAddress, {}, {change.failure()});
    }
    // A module that took the change answers at its new address, even when
    // its reply to the change was lost.
    const Exchange confirm =
        line_.transact(registerReadRequest(next, kReadHoldingRegisters, kConcentrationRegister, 1));
    if (confirm.answered()) {
        return {};
    }
    if (!change.answered()) {
        return Failure(FailureCode::ChangingAddress, {}, {change.failure()});
    }
    return Failure(FailureCode::AddressTakenNoAnswer, {std::to_string(next)}, {confirm.failure()});
}
