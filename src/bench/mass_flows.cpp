/*
 * Makes a gas mix by splitting a total flow between a span and a diluent controller. mix()
 * computes the split, writes both setpoints, then polls both measured flows until they count or
 * the settling time runs out. Each step is a single-register Modbus transaction, and a failed one
 * ends the call with its cause attached.
 */
#include "bench/mass_flows.h"

#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>

#include "modbus/protocol.h"
#include "modbus/request_frames.h"

namespace {

// Between two reads of the flows while they settle: a controller's own
// response takes seconds, and the line stays free for the valves and the
// modules in between.
constexpr std::int64_t kFlowReadIntervalUs = 250'000;

std::string flowText(double flow) {
    std::ostringstream text;
    text << std::setprecision(6) << flow;
    return text.str();
}

}  // namespace

std::optional<FlowSplit> splitFor(double concentration, double cylinder, double total) {
    // Negated comparisons refuse NaN as well, and a cylinder of 0 never reaches the division.
    if (!(cylinder > 0) || !(concentration >= 0) || concentration > cylinder) {
        return std::nullopt;
    }
    // For 20 from a cylinder of 100 at a total of 500: span 100, diluent 400.
    const double span = total * concentration / cylinder;
    return FlowSplit{span, total - span};
}

MassFlows::MassFlows(LineAccess& line, LineClock& clock, GasDilution dilution)
    : line_(line), clock_(clock), dilution_(std::move(dilution)) {}

Result<GasMix> MassFlows::mix(double concentration, double cylinder) {
    const std::optional<FlowSplit> split = splitFor(concentration, cylinder, dilution_.totalFlow);
    if (!split) {
        return Failure(FailureCode::MixCannotBeMade, {flowText(concentration), flowText(cylinder)});
    }
    if (Result<void> span = set(dilution_.span, "span", split->span); !span) {
        return span.failure();
    }
    if (Result<void> diluent = set(dilution_.diluent, "diluent", split->diluent); !diluent) {
        return diluent.failure();
    }
    // One band for both flows, taken from the total: 2 percent of 500 allows 10 either way, even
    // around a setpoint of 0.
    const double tolerance = dilution_.totalFlow * dilution_.tolerancePercent / 100;
    const std::int64_t deadlineUs =
        clock_.nowUs() + static_cast<std::int64_t>(dilution_.settleSeconds * 1e6);
    for (;;) {
        const Result<double> span = measured(dilution_.span, "span");
        if (!span) {
            return span.failure();
        }
        const Result<double> diluent = measured(dilution_.diluent, "diluent");
        if (!diluent) {
            return diluent.failure();
        }
        const bool spanCame = std::abs(*span - split->span) <= tolerance;
        const bool diluentCame = std::abs(*diluent - split->diluent) <= tolerance;
        if (spanCame && diluentCame) {
            const double total = *span + *diluent;
            // Uses measured flows, not setpoints: 98 and 402 from a cylinder of 100 give 19.6. A
            // zero total gives 0 instead of dividing by it.
            return GasMix{*span, *diluent, total > 0 ? cylinder * *span / total : 0};
        }
        // Checked after the reads, so even a settling time of 0 gets one look at the flows.
        if (clock_.nowUs() >= deadlineUs) {
            // When both are late, the span flow is the one reported.
            const bool spanLate = !spanCame;
            return Failure(FailureCode::FlowDidNotCome,
                           {spanLate ? "span" : "diluent", flowText(spanLate ? *span : *diluent),
                            flowText(spanLate ? split->span : split->diluent),
                            flowText(dilution_.settleSeconds)});
        }
        clock_.waitUntil(clock_.nowUs() + kFlowReadIntervalUs);
    }
}

Result<void> MassFlows::stop() {
    if (Result<void> span = set(dilution_.span, "span", 0); !span) {
        return span;
    }
    return set(dilution_.diluent, "diluent", 0);
}

// The flow is rounded to the nearest count: 12.34 at a scale of 0.1 is written as 123.
Result<void> MassFlows::set(const MassFlowController& controller, const char* name, double flow) {
    // The bench file keeps the total flow within a setpoint of either.
    const auto counts = static_cast<std::uint16_t>(std::lround(flow / controller.scale));
    const Exchange exchange = line_.transact(
        registerWriteRequest(controller.station, controller.setpointRegister, counts));
    if (!exchange.answered()) {
        return Failure(FailureCode::SettingFlow, {name}, {exchange.failure()});
    }
    return {};
}

Result<double> MassFlows::measured(const MassFlowController& controller, const char* name) {
    const Exchange exchange = line_.transact(
        registerReadRequest(controller.station, kReadHoldingRegisters, controller.flowRegister, 1));
    if (!exchange.answered()) {
        return Failure(FailureCode::ReadingFlow, {name}, {exchange.failure()});
    }
    // The register follows station, function and byte count, high byte first: 0x01 0xF4 is 500
    // counts, or 100 at a scale of 0.2.
    return (exchange.reply[3] << 8 | exchange.reply[4]) * controller.scale;
}
