#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "client/module_client.h"
#include "fake_line.h"
#include "fake_module.h"
#include "procedures/calibration_procedure.h"
#include "procedures/operator.h"
#include "words/failure_words.h"

// A sensor in gas: its output voltage (0.1 mV) follows the true
// concentration (raw register units) through a first-order lag, from a zero
// and with a sensitivity of its own, with a little noise and a slow drift.
struct FakeSensor {
    double zeroVoltage = 6000;
    double sensitivity = 0.6;  // 0.1 mV per raw unit; negative: a falling output
    double tauSeconds = 8;
    double noise = 0;           // one standard deviation, 0.1 mV
    double driftPerSecond = 0;  // 0.1 mV a second

    // Settled in this gas from the start.
    void startIn(double raw) { steps_ = {{0, raw}}; }
    // The gas from `atUs` on; steps are given in time order.
    void setGas(std::int64_t atUs, double raw) { steps_.push_back({atUs, raw}); }

    double steadyVoltageAt(std::int64_t us) const {
        double sensed = steps_.empty() ? 0 : steps_.front().raw;
        for (std::size_t k = 1; k < steps_.size() && steps_[k].atUs <= us; ++k) {
            const std::int64_t until =
                k + 1 < steps_.size() ? std::min(us, steps_[k + 1].atUs) : us;
            const double seconds = double(until - steps_[k].atUs) / 1e6;
            sensed = steps_[k].raw + (sensed - steps_[k].raw) * std::exp(-seconds / tauSeconds);
        }
        return zeroVoltage + sensitivity * sensed + driftPerSecond * double(us) / 1e6;
    }
    double voltageAt(std::int64_t us) {
        return steadyVoltageAt(us) + (noise > 0 ? noise * normal_(random_) : 0.0);
    }

private:
    struct Step {
        std::int64_t atUs;
        double raw;
    };
    std::vector<Step> steps_{{0, 0}};
    std::mt19937 random_{7};
    std::normal_distribution<double> normal_;
};

// A module on a fake line whose concentration and voltage registers come from
// the sensor at the line's time, read through the parameters it holds: the
// line through (voltage-low, range-low) and (voltage-high, range-high), times
// display-calibration / 1000. `readsLow` scales what it reports, for a module
// that does not follow that model.
struct SensorModule {
    FakeLine line;
    FakeModule module;
    FakeSensor sensor;
    double readsLow = 1;

    explicit SensorModule(const ParameterValues& parameters) {
        std::copy(parameters.begin(), parameters.end(), module.registers.begin() + 2);
        line.respond = [this](const std::vector<std::uint8_t>&, int) {
            update();
            return std::vector<FakeLine::Reply>{};
        };
        module.attach(line);
    }
    SensorModule(const SensorModule&) = delete;
    SensorModule& operator=(const SensorModule&) = delete;

    ParameterValues parameters() const {
        ParameterValues values{};
        std::copy(module.registers.begin() + 2, module.registers.end(), values.begin());
        return values;
    }
    double scale() const { return std::pow(10.0, parameters()[kDecimalsParameter]); }

    // What the module reports for a voltage, before it is rounded into the register.
    double reportedRaw(double voltage) const {
        const ParameterValues p = parameters();
        const double vl = p[1], vh = p[2], rl = p[3], rh = p[4], dc = p[5];
        const double onLine = vh == vl ? rl : rl + (voltage - vl) * (rh - rl) / (vh - vl);
        return onLine * dc / 1000 * readsLow;
    }
    // What it would show for a gas (unit shown) once the sensor has settled.
    double shownInGas(double gas) const {
        return reportedRaw(sensor.zeroVoltage + sensor.sensitivity * gas * scale()) / scale();
    }

    void update() {
        const double voltage = sensor.voltageAt(line.nowUs());
        module.registers[0] =
            static_cast<std::uint16_t>(std::clamp(std::round(reportedRaw(voltage)), 0.0, 65534.0));
        module.registers[1] =
            static_cast<std::uint16_t>(std::clamp(std::round(voltage), 0.0, 65535.0));
    }

    // Writes that reached the module, as (register, value).
    std::vector<std::pair<int, int>> writes() const {
        std::vector<std::pair<int, int>> found;
        for (const auto& request : module.heard) {
            if (request[1] == kWriteSingleRegister) {
                found.emplace_back(request[2] << 8 | request[3], request[4] << 8 | request[5]);
            }
        }
        return found;
    }
};

// The operator at the bench: opens the valve a set time after each
// instruction, answers proposals and failed checks as told, and can cancel at
// any point.
struct ScriptedOperator : Operator {
    SensorModule& bench;
    std::int64_t valveDelayUs = 0;
    bool confirms = true;
    bool keeps = false;
    int performsBeforeCancel = -1;  // -1: never cancels an instruction
    std::vector<Instruction> instructions;
    std::vector<Proposal> proposals;
    std::vector<std::string> failures;
    std::vector<std::int64_t> valveOpenedUs;

    explicit ScriptedOperator(SensorModule& b) : bench(b) {}

    bool perform(const Instruction& instruction) override {
        if (int(instructions.size()) == performsBeforeCancel) {
            return false;
        }
        instructions.push_back(instruction);
        const std::int64_t at = bench.line.nowUs() + valveDelayUs;
        valveOpenedUs.push_back(at);
        bench.sensor.setGas(at, instruction.concentration * bench.scale());
        return true;
    }
    bool confirm(const Proposal& proposal) override {
        proposals.push_back(proposal);
        return confirms;
    }
    bool keepFailed(const Failure& why) override {
        failures.push_back(inEnglish(why));
        return keeps;
    }
};

// A procedure on the bench, every event kept.
struct BenchRun {
    SensorModule& bench;
    ScriptedOperator& person;
    ModuleClient client;
    CalibrationProcedure procedure;
    std::vector<ProcedureEvent> events;
    // Called on every event, after it is kept: where a test cancels or marks.
    std::function<void(const ProcedureEvent&)> onEvent;

    BenchRun(SensorModule& b, ScriptedOperator& p)
        : bench(b),
          person(p),
          client(b.line, b.line),
          procedure(
              client, b.line, [] { return WallTime(std::chrono::seconds(1'800'000'000)); }, p) {
        procedure.setOnEvent([this](const ProcedureEvent& event) {
            events.push_back(event);
            if (onEvent) {
                onEvent(event);
            }
        });
    }

    int count(EventKind kind, ProcedureStep step) const {
        return int(std::count_if(events.begin(), events.end(), [&](const ProcedureEvent& e) {
            return e.kind == kind && e.step == step;
        }));
    }
};

// The carbon monoxide preset: 0 to 100.00 ppm on 581.3 to 1200.0 mV.
inline ParameterValues coPreset() {
    return {10000, 5813, 12000, 0, 10000, 1000, 2, 0};
}

inline std::chrono::year_month_day day(int y, unsigned m, unsigned d) {
    return std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d};
}

// A plan for the tests: a quick poll, a cylinder that has not expired.
inline CalibrationPlan basicPlan(double gas) {
    CalibrationPlan plan;
    plan.today = day(2027, 1, 15);
    plan.gas = GasCylinder{gas, "CY-0042", day(2027, 6, 30)};
    plan.pollInterval = std::chrono::milliseconds(500);
    return plan;
}
