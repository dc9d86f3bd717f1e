/*
 * Simulates a mass-flow controller that answers Modbus RTU requests and whose flow approaches its
 * setpoint exponentially. No periodic update is needed: the flow at any moment is computed from
 * the counts at the last setpoint write, the setpoint and the time of that write. answer() filters
 * and decodes a request, and a setpoint write restarts the curve from the flow reached so far.
 */
#include "sim/mass_flow.h"

#include <cmath>

#include "modbus/crc16.h"

namespace sim {

namespace {

// From 0 towards a setpoint of 1000 with a time constant of 2 s, the result is about 632 after 2 s
// and 865 after 4 s.
double countsAt(double from, std::uint16_t setpoint, double tauSeconds, double elapsedSeconds) {
    if (tauSeconds <= 0) {
        return setpoint;
    }
    return setpoint + (from - setpoint) * std::exp(-elapsedSeconds / tauSeconds);
}

}  // namespace

MassFlowController::MassFlowController(MassFlowSettings settings, int baud)
    : settings_(settings), baud_(baud) {}

double MassFlowController::flowAt(std::uint64_t nowMs) const {
    // The times are unsigned, so a moment before the last write counts as zero elapsed instead of
    // wrapping to a huge number.
    const double elapsed = double(nowMs > setAtMs_ ? nowMs - setAtMs_ : 0) / 1000;
    return countsAt(from_, setpoint_, settings_.lagTauSeconds, elapsed) * settings_.scale;
}

std::optional<Reply> MassFlowController::answer(std::span<const std::uint8_t> request, int lineBaud,
                                                std::uint64_t nowMs) {
    // A controller is no module: it answers its own station only, not 250.
    if (lineBaud != baud_ || request.size() != 8 || !endsWithCrc(request) ||
        request[0] != settings_.station) {
        return std::nullopt;
    }
    const std::uint8_t function = request[1];
    const auto first = static_cast<std::uint16_t>(request[2] << 8 | request[3]);
    // For a read this is the number of registers, for a write the new setpoint. Both fields come
    // high byte first: 0x01 0x02 gives 258.
    const auto value = static_cast<std::uint16_t>(request[4] << 8 | request[5]);
    Reply reply;
    if (function == kReadHoldingRegisters) {
        reply.bytes = read(first, value, nowMs);
    } else if (function == kWriteSingleRegister && first == settings_.setpointRegister) {
        // Must come before the setpoint and its time are replaced, since flowAt() uses both;
        // otherwise the flow would jump at the write. Dividing by the scale turns the flow back
        // into counts.
        from_ = flowAt(nowMs) / settings_.scale;
        setpoint_ = value;
        setAtMs_ = nowMs;
        reply.bytes.assign(request.begin(), request.begin() + 6);
        appendCrc(reply.bytes);
    } else if (function == kWriteSingleRegister) {
        reply.bytes =
            exceptionReply(settings_.station, function, ExceptionCode::IllegalDataAddress);
    } else {
        reply.bytes = exceptionReply(settings_.station, function, ExceptionCode::IllegalFunction);
    }
    return reply;
}

std::vector<std::uint8_t> MassFlowController::read(std::uint16_t first, std::uint16_t count,
                                                   std::uint64_t nowMs) const {
    const std::uint8_t station = settings_.station;
    // Registers are read one at a time; any other count, zero included, gets an exception reply.
    if (count != 1) {
        return exceptionReply(station, kReadHoldingRegisters, ExceptionCode::IllegalDataValue);
    }
    std::uint16_t counts = 0;
    if (first == settings_.setpointRegister) {
        counts = setpoint_;
    } else if (first == settings_.flowRegister) {
        counts = static_cast<std::uint16_t>(std::lround(flowAt(nowMs) / settings_.scale));
    } else {
        return exceptionReply(station, kReadHoldingRegisters, ExceptionCode::IllegalDataAddress);
    }
    // The 2 is the number of data bytes that follow, before the checksum.
    std::vector<std::uint8_t> reply{station, kReadHoldingRegisters, 2, std::uint8_t(counts >> 8),
                                    std::uint8_t(counts & 0xFF)};
    appendCrc(reply);
    return reply;
}

}  // namespace sim
