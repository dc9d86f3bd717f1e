#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_module.h"
#include "fake_sensor_module.h"
#include "memory_history_store.h"
#include "serving_thread.h"
#include "session/batch_run.h"

// A chamber of modules on lines served by threads of their own, each
// module's run on a thread of its own, on the machine's time, for the tests
// of a bench's run.

// A module in the chamber: its registers and its sensor.
struct ChamberModule {
    FakeModule module;
    FakeSensor sensor;
    ParameterValues asFound = coPreset();
    int silentFor = 0;  // requests left unanswered from now on

    ParameterValues parameters() const {
        ParameterValues values{};
        std::copy(module.registers.begin() + 2, module.registers.end(), values.begin());
        return values;
    }
};

// The line of the chamber, as its thread's ModuleLine would answer: each
// request heard by every module, the registers read from the sensors at the
// time it is asked. The gas reaches every sensor at once.
class Chamber : public LineAccess, public GasStep {
    using Clock = std::chrono::steady_clock;

public:
    explicit Chamber(std::size_t count) : start_(Clock::now()), modules_(count) {
        for (std::size_t k = 0; k < count; ++k) {
            ChamberModule& m = modules_[k];
            m.module.station = std::uint8_t(k + 1);
            std::copy(m.asFound.begin(), m.asFound.end(), m.module.registers.begin() + 2);
            // A zero 2 % high and a gain 10 % low: both steps write.
            m.sensor.zeroVoltage = 5813 + 124;
            m.sensor.sensitivity = 0.6187 * 0.9;
            m.sensor.tauSeconds = 0.1;
        }
    }

    Exchange transact(const Frame& request, const Patience& with) override {
        const std::lock_guard held(lock_);
        const std::int64_t us = nowUs();
        Exchange exchange;
        exchange.attempts = 1 + with.retries;
        exchange.outcome = Outcome::NoReply;
        for (ChamberModule& m : modules_) {
            if (request[0] != m.module.station) {
                continue;
            }
            if (m.silentFor > 0) {
                --m.silentFor;
                return exchange;
            }
            const double voltage = m.sensor.voltageAt(us);
            const ParameterValues p = m.parameters();
            const double onLine = p[3] + (voltage - p[1]) * (p[4] - p[3]) / (p[2] - p[1]);
            m.module.registers[0] = std::uint16_t(std::clamp(std::round(onLine), 0.0, 65534.0));
            m.module.registers[1] = std::uint16_t(std::clamp(std::round(voltage), 0.0, 65535.0));
            const auto reply =
                m.module.answer(std::vector<std::uint8_t>(request.begin(), request.end()), 9600);
            if (reply) {
                exchange.outcome = Outcome::Answered;
                exchange.attempts = 1;
                exchange.reply = *reply;
            }
        }
        return exchange;
    }

    bool apply(const Instruction& instruction) override {
        const std::lock_guard held(lock_);
        steps.push_back(instruction.step);
        if (instruction.step == gasFailsAt) {
            return false;
        }
        switched_ = GasSwitch{std::string(stepName(instruction.step)), instruction.concentration,
                              std::nullopt, std::nullopt};
        for (ChamberModule& m : modules_) {
            m.sensor.setGas(nowUs(), instruction.concentration * 100);
        }
        if (onApply) {
            onApply(instruction);
        }
        return true;
    }

    // As a bench's valves would say: a step whose gas did not come, and
    // the switch of the last that came, its channel named after the step.
    std::optional<Failure> whyNotApplied() const override {
        if (!gasFailsAt) {
            return std::nullopt;
        }
        return Failure(FailureCode::GasNotSwitched, {},
                       {Failure(FailureCode::ValvesReadBack, {},
                                {Failure(FailureCode::ValveIsClosed, {"span"})})});
    }
    std::optional<GasSwitch> lastSwitch() const override { return switched_; }

    // Under the chamber's lock.
    template <typename Do>
    auto with(std::size_t module, Do what) {
        const std::lock_guard held(lock_);
        return what(modules_[module]);
    }

    std::vector<ProcedureStep> steps;                 // the gas of each shared step
    std::function<void(const Instruction&)> onApply;  // under the chamber's lock
    std::optional<ProcedureStep> gasFailsAt;          // its gas does not come

    std::vector<ChamberModule>& modules() { return modules_; }

private:
    std::int64_t nowUs() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count();
    }

    Clock::time_point start_;
    std::mutex lock_;
    std::vector<ChamberModule> modules_;
    std::optional<GasSwitch> switched_;
};

struct Yes : Operator {
    bool perform(const Instruction&) override { return true; }
    bool confirm(const Proposal&) override { return true; }
    bool keepFailed(const Failure&) override { return true; }
};

// A quick plan on a quick sensor: each step settles in a few seconds. The
// settled reading is the mean since the gas came, so the sensor is quick
// against the window, to keep its rise out of the mean.
inline CalibrationPlan quickPlan() {
    CalibrationPlan plan = basicPlan(60);
    plan.pollInterval = std::chrono::milliseconds(50);
    plan.stability.windowMs = 3000;
    plan.stability.slopePercentPerMinute = 5;
    plan.stepTimeout = std::chrono::seconds(20);
    return plan;
}

// Modules on lines (two on one unless told), the batch over them, and the
// history each module's thread opened. Module k is at station k + 1, on
// line k / perLine.
struct Fixture {
    Chamber chamber;
    std::vector<std::unique_ptr<ServingThread>> lines;
    Yes person;
    std::mutex storesLock;
    std::vector<std::shared_ptr<MemoryHistoryStore>> stores;
    std::unique_ptr<BatchRun> batch;

    explicit Fixture(std::size_t lineCount = 1, std::size_t perLine = 2)
        : chamber(lineCount * perLine) {
        std::vector<BatchModule> modules;
        for (std::size_t l = 0; l < lineCount; ++l) {
            lines.push_back(std::make_unique<ServingThread>(chamber));
            for (std::size_t k = 0; k < perLine; ++k) {
                const auto station = std::uint8_t(l * perLine + k + 1);
                modules.push_back({&lines.back()->scheduler(),
                                   {},
                                   station,
                                   {"COM" + std::to_string(l + 3),
                                    9600,
                                    "SN-" + std::to_string(station),
                                    "GS-1",
                                    "李四",
                                    "CO",
                                    {}}});
            }
        }
        batch = std::make_unique<BatchRun>(std::move(modules), chamber, person, [this] {
            auto store = std::make_shared<MemoryHistoryStore>();
            const std::lock_guard held(storesLock);
            stores.push_back(store);
            return Result<std::shared_ptr<HistoryStore>>(store);
        });
    }
};
