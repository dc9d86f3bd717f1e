/*
 * Works out where a gas comes from and switches the bench to it. sourceOf() turns a request into a
 * channel and, with a dilution, a mix; refuseGasOf() puts a whole plan through it without
 * switching anything, and switchTo() puts each step through it again, so both judge by the same
 * rules. apply() then opens, mixes and flushes in that order, and closes the channels if a failure
 * or a cancel comes in between. cancelled_ is never cleared, so a cancelled object applies no
 * further step.
 */
#include "bench/switched_gas.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "procedures/number_text.h"

namespace {

// The channel that makes zero gas, and the one behind the cylinder that is
// diluted.
constexpr const char* kZeroChannel = "zero";
constexpr const char* kSpanChannel = "span";

bool hasChannel(const BenchGas& gas, const std::string& name) {
    return std::ranges::find(gas.valves->channels, name, &GasChannel::name) !=
           gas.valves->channels.end();
}

const BenchCylinder* cylinderNamed(const BenchGas& gas, std::string_view name) {
    const auto found = std::ranges::find(gas.cylinders, name, &BenchCylinder::name);
    return found == gas.cylinders.end() ? nullptr : &*found;
}

// A cylinder's concentration and a gas asked for are the same number as
// both were written; the tolerance is only for their sums in binary.
bool sameConcentration(double a, double b) {
    // The tolerance is relative: near 50 it is 5e-8, and 0.1 + 0.2 passes for 0.3. Against 0 only
    // 0 itself matches, the bound being a billionth of the other value.
    return std::abs(a - b) <= 1e-9 * std::max(std::abs(a), std::abs(b));
}

}  // namespace

Result<GasSource> sourceOf(const BenchGas& gas, bool zeroGas, double concentration) {
    if (!gas.valves) {
        return Failure(FailureCode::BenchHasNoValves);
    }
    const BenchCylinder* span = cylinderNamed(gas, kSpanChannel);
    // Cylinders and channels are separate lists, so the channel is looked up before it is handed
    // on. Without a dilution `mixed` stays empty, which makes switchTo() leave the flows alone.
    const auto source = [&](std::string channel, double cylinder) -> Result<GasSource> {
        if (!hasChannel(gas, channel)) {
            return Failure(FailureCode::ValvesHaveNoChannel, {channel});
        }
        GasSource made{std::move(channel), std::nullopt, 0};
        if (gas.dilution) {
            made.mixed = zeroGas ? 0 : concentration;
            made.cylinder = cylinder;
        }
        return made;
    };
    if (zeroGas) {
        return source(kZeroChannel, span != nullptr ? span->concentration : 0);
    }
    // An exact cylinder goes before a mix, even on a bench that dilutes. With 100 on "span" and 40
    // on another channel, 40 opens that other channel; with the 100 alone, 40 is mixed from "span"
    // and 120 is refused.
    for (const BenchCylinder& cylinder : gas.cylinders) {
        if (sameConcentration(cylinder.concentration, concentration)) {
            return source(cylinder.name, cylinder.concentration);
        }
    }
    if (gas.dilution && span != nullptr && concentration >= 0 &&
        concentration <= span->concentration) {
        return source(kSpanChannel, span->concentration);
    }
    return Failure(gas.dilution ? FailureCode::GasBeyondDilution : FailureCode::NoCylinderOfGas,
                   {numberText(concentration)});
}

Result<void> refuseGasOf(const BenchGas& gas, const CalibrationPlan& plan) {
    // The span gas is the bench's span cylinder's, as the run keeps it.
    const BenchCylinder* span = cylinderNamed(gas, kSpanChannel);
    if (plan.gas && span != nullptr &&
        (!sameConcentration(plan.gas->concentration, span->concentration) ||
         plan.gas->cylinder != span->id || dateText(plan.gas->expiry) != span->expiry)) {
        return Failure(
            FailureCode::NotBenchSpanCylinder,
            {numberText(plan.gas->concentration), plan.gas->cylinder, dateText(plan.gas->expiry)},
            {Failure(FailureCode::BenchCylinderIs,
                     {numberText(span->concentration), span->id, span->expiry})});
    }
    // A check counts towards zero gas only when the plan has no gas of its own; otherwise that gas
    // joins the list below.
    const bool zeroGas = plan.zero || (plan.span && plan.recovery) || plan.zeroDrift ||
                         plan.repeatability > 0 || (plan.check && !plan.gas);
    if (zeroGas) {
        if (Result<GasSource> source = sourceOf(gas, true, 0); !source) {
            return source.failure();
        }
    }
    std::vector<double> gases = plan.testPoints;
    if (plan.gas && (plan.span || plan.check || plan.repeatability > 0)) {
        gases.push_back(plan.gas->concentration);
    }
    for (double concentration : gases) {
        // A test point of 0 or less is asked for as zero gas, so it needs the zero channel and not
        // a cylinder of 0.
        if (Result<GasSource> source = sourceOf(gas, concentration <= 0, concentration); !source) {
            return source.failure();
        }
    }
    return {};
}

SwitchedGas::SwitchedGas(const BenchGas& gas, ValveBoard& valves, MassFlows* flows,
                         LineClock& clock)
    : gas_(gas), valves_(valves), flows_(flows), clock_(clock) {}

bool SwitchedGas::apply(const Instruction& instruction) {
    // Both answers are cleared first, so they speak of this call alone. After a cancel failure_
    // stays empty, which tells a cancelled step from a failed one.
    failure_.reset();
    switched_.reset();
    if (cancelled_) {
        return false;
    }
    Result<GasSwitch> switched = switchTo(instruction);
    if (!switched) {
        failure_ = Failure(FailureCode::GasNotSwitched, {}, {switched.failure()});
        // Whatever came of it, nothing is to flow into the chamber now;
        // a board that does not answer is told again at the run's end.
        (void)close();
        return false;
    }
    if (onSwitch) {
        onSwitch(*switched);
    }
    const std::int64_t switchedUs = clock_.nowUs();
    flush();
    switched->flowingUs = clock_.nowUs() - switchedUs;
    if (cancelled_) {
        (void)close();  // as above
        return false;
    }
    switched_ = std::move(*switched);
    return true;
}

void SwitchedGas::cancel() {
    // The flag is set before the wake: flush() looks at it again on waking, and would go back to
    // waiting for its full time if it were still false.
    cancelled_ = true;
    clock_.wake();
}

Result<void> SwitchedGas::close() {
    Result<void> closed = valves_.closeAll();
    if (flows_ != nullptr) {
        // The flows are stopped even when the valves failed to close; the valves' failure is then
        // the one returned.
        if (Result<void> stopped = flows_->stop(); closed && !stopped) {
            closed = stopped;
        }
    }
    return closed;
}

Result<GasSwitch> SwitchedGas::switchTo(const Instruction& instruction) {
    const Result<GasSource> source = sourceOf(gas_, instruction.zeroGas, instruction.concentration);
    if (!source) {
        return source.failure();
    }
    if (Result<void> opened = valves_.open(source->channel); !opened) {
        return opened.failure();
    }
    GasSwitch switched{source->channel, instruction.concentration, std::nullopt, std::nullopt, 0};
    // The channel is already open here, and a failed mix leaves it open: closing it is left to
    // apply().
    if (flows_ != nullptr && source->mixed) {
        Result<GasMix> mix = flows_->mix(*source->mixed, source->cylinder);
        if (!mix) {
            return mix.failure();
        }
        switched.concentration = mix->concentration;
        switched.spanFlow = mix->spanFlow;
        switched.diluentFlow = mix->diluentFlow;
    }
    return switched;
}

// The gas the modules see after a switch is the chamber's old gas being
// flushed out; the steps judge readings only once it is the new one.
void SwitchedGas::flush() {
    const std::int64_t untilUs =
        clock_.nowUs() + static_cast<std::int64_t>(gas_.flushSeconds.value_or(0) * 1e6);
    // A wait can end early, so the time is checked again against a fixed end: 2.5 s is 2,500,000
    // us from the start, however often it wakes. With no flush time set the loop does not wait at
    // all.
    while (!cancelled_ && clock_.nowUs() < untilUs) {
        clock_.waitUntil(untilUs);
    }
}
