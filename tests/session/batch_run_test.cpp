#include <QtTest>

#include <chrono>
#include <memory>
#include <mutex>

#include "fake_module.h"
#include "fake_sensor_module.h"
#include "memory_history_store.h"
#include "serving_thread.h"
#include "session/batch_run.h"

// A chamber of two modules on one line, each module's run on a thread of its
// own, the line served by a thread of its own, on the machine's time: the
// gas steps shared, a module that falls silent failing alone and getting its
// values back once it answers, a cancel putting back every module written.

namespace {

using Clock = std::chrono::steady_clock;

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
    std::optional<std::string> whyNotApplied() const override {
        return gasFailsAt ? std::optional<std::string>(
                                "the gas did not come: the valves read "
                                "back: span is closed")
                          : std::nullopt;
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
    bool keepFailed(const std::string&) override { return true; }
};

// A quick plan on a quick sensor: each step settles in a few seconds. The
// settled reading is the mean since the gas came, so the sensor is quick
// against the window, to keep its rise out of the mean.
CalibrationPlan quickPlan() {
    CalibrationPlan plan = basicPlan(60);
    plan.pollInterval = std::chrono::milliseconds(50);
    plan.stability.windowMs = 3000;
    plan.stability.slopePercentPerMinute = 5;
    plan.stepTimeout = std::chrono::seconds(20);
    return plan;
}

// Two modules on one line, the batch over them, and the history each
// module's thread opened.
struct Fixture {
    Chamber chamber{2};
    ServingThread line{chamber};
    Yes person;
    std::mutex storesLock;
    std::vector<std::shared_ptr<MemoryHistoryStore>> stores;
    std::unique_ptr<BatchRun> batch;

    Fixture() {
        std::vector<BatchModule> modules;
        for (std::uint8_t station : {1, 2}) {
            modules.push_back(
                {&line.scheduler(),
                 {},
                 station,
                 {"COM3", 9600, "SN-" + std::to_string(station), "GS-1", "李四", "CO", {}}});
        }
        batch = std::make_unique<BatchRun>(std::move(modules), chamber, person, [this] {
            auto store = std::make_shared<MemoryHistoryStore>();
            const std::lock_guard held(storesLock);
            stores.push_back(store);
            return Result<std::shared_ptr<HistoryStore>>(store);
        });
    }
};

}  // namespace

class BatchRunTest : public QObject {
    Q_OBJECT
private slots:
    // Both modules calibrated on the same three gas steps, told once each;
    // both pass, their values written and kept, their runs under one batch.
    void everyModulePassesOnSharedSteps() {
        Fixture f;
        const std::vector<BatchModuleResult> results = f.batch->run(quickPlan());

        QCOMPARE(results.size(), std::size_t(2));
        for (std::size_t k = 0; k < 2; ++k) {
            QVERIFY2(results[k].result.verdict == Verdict::Passed,
                     results[k].result.reason.c_str());
            QVERIFY(results[k].result.t90Ms);
            const ParameterValues now =
                f.chamber.with(k, [](ChamberModule& m) { return m.parameters(); });
            QCOMPARE(now, *results[k].result.asLeft);
            QVERIFY(now != coPreset());
        }
        QCOMPARE(f.chamber.steps,
                 (std::vector<ProcedureStep>{ProcedureStep::Zero, ProcedureStep::Span,
                                             ProcedureStep::Recovery}));
        QCOMPARE(f.stores.size(), std::size_t(2));
        QVERIFY(!f.batch->batch().empty());
        for (const auto& store : f.stores) {
            QVERIFY(store->ended);
            QCOMPARE(store->stored.batch, f.batch->batch());
            QCOMPARE(store->stored.verdict, Verdict::Passed);
        }
    }

    // The second module stops answering as the span gas comes: it fails
    // alone, and once it answers again it holds its values found; the first
    // goes on to pass.
    void aModuleSilentInTheSpanFailsAloneAndIsRestored() {
        Fixture f;
        f.chamber.onApply = [&f](const Instruction& instruction) {
            if (instruction.step == ProcedureStep::Span) {
                // The read of the span, and the first two tries to put the
                // values back, go unanswered.
                f.chamber.modules()[1].silentFor = 3;
            }
        };
        const std::vector<BatchModuleResult> results = f.batch->run(quickPlan());

        QVERIFY2(results[0].result.verdict == Verdict::Passed, results[0].result.reason.c_str());
        QCOMPARE(results[1].result.verdict, Verdict::Failed);
        QVERIFY2(results[1].result.reason.find("holds the values found again") != std::string::npos,
                 results[1].result.reason.c_str());
        QCOMPARE(f.chamber.with(1, [](ChamberModule& m) { return m.parameters(); }), coPreset());
        QVERIFY(f.chamber.with(0, [](ChamberModule& m) { return m.parameters(); }) != coPreset());
        // It had been written in the zero step: the values went back.
        const auto& steps = results[1].result.steps;
        QVERIFY(std::ranges::any_of(
            steps, [](const StepSummary& s) { return s.step == ProcedureStep::Zero; }));
        QCOMPARE(f.chamber.steps.back(), ProcedureStep::Recovery);
    }

    // The second module echoes its writes but keeps its values: its zero
    // fails at the read-back and it ends holding what it had, while the
    // first goes on through every step alone.
    void aModuleIgnoringWritesFailsAlone() {
        Fixture f;
        f.chamber.modules()[1].module.keepsValues = true;
        const std::vector<BatchModuleResult> results = f.batch->run(quickPlan());

        QVERIFY2(results[0].result.verdict == Verdict::Passed, results[0].result.reason.c_str());
        QCOMPARE(results[1].result.verdict, Verdict::Failed);
        QCOMPARE(*results[1].result.asLeft, coPreset());
        QCOMPARE(f.chamber.with(1, [](ChamberModule& m) { return m.parameters(); }), coPreset());
        QCOMPARE(f.chamber.steps,
                 (std::vector<ProcedureStep>{ProcedureStep::Zero, ProcedureStep::Span,
                                             ProcedureStep::Recovery}));
    }

    // Cancelled while both settle in the span gas: both had their zero
    // written, and both hold their values found again.
    void aCancelPutsBackEveryWrittenModule() {
        Fixture f;
        std::atomic<bool> asked = false;
        f.batch->setOnEvent([&](std::size_t, const ProcedureEvent& event) {
            if (event.kind == EventKind::Reading && event.step == ProcedureStep::Span &&
                !asked.exchange(true)) {
                f.batch->cancel();
            }
        });
        const std::vector<BatchModuleResult> results = f.batch->run(quickPlan());

        for (std::size_t k = 0; k < 2; ++k) {
            QCOMPARE(results[k].result.verdict, Verdict::Cancelled);
            QVERIFY(results[k].result.proposed);  // the zero had been proposed and written
            QCOMPARE(f.chamber.with(k, [](ChamberModule& m) { return m.parameters(); }),
                     coPreset());
            QCOMPARE(*results[k].result.asLeft, coPreset());
        }
        QCOMPARE(f.chamber.steps,
                 (std::vector<ProcedureStep>{ProcedureStep::Zero, ProcedureStep::Span}));
    }

    // The span's gas does not come: the step fails, not the modules'
    // own runs: the batch ends there, both modules failed with why, both
    // holding their values found again (their zero had been written).
    void aGasThatDoesNotComeEndsTheBatch() {
        Fixture f;
        f.chamber.gasFailsAt = ProcedureStep::Span;
        const std::vector<BatchModuleResult> results = f.batch->run(quickPlan());

        for (std::size_t k = 0; k < 2; ++k) {
            QCOMPARE(results[k].result.verdict, Verdict::Failed);
            QVERIFY2(results[k].result.reason.starts_with(
                         "the gas did not come: the valves read back: span is closed; the module "
                         "holds the values found again"),
                     results[k].result.reason.c_str());
            QVERIFY(results[k].result.proposed);
            QCOMPARE(f.chamber.with(k, [](ChamberModule& m) { return m.parameters(); }),
                     coPreset());
        }
        QCOMPARE(f.chamber.steps,
                 (std::vector<ProcedureStep>{ProcedureStep::Zero, ProcedureStep::Span}));
        for (const auto& store : f.stores) {
            QCOMPARE(store->stored.verdict, Verdict::Failed);
        }
    }

    // Each switch the gas made is an event of every module's run, in the
    // step it was made for, told before the module goes on in that gas.
    void eachSwitchIsLoggedWithEveryRun() {
        Fixture f;
        std::mutex lock;
        std::vector<std::vector<std::string>> channels(2);
        std::vector<std::vector<ProcedureStep>> steps(2);
        f.batch->setOnEvent([&](std::size_t module, const ProcedureEvent& event) {
            if (event.kind == EventKind::GasSwitched) {
                const std::lock_guard held(lock);
                channels[module].push_back(event.channel.value_or("?"));
                steps[module].push_back(event.step);
            }
        });
        const std::vector<BatchModuleResult> results = f.batch->run(quickPlan());

        for (std::size_t k = 0; k < 2; ++k) {
            QVERIFY2(results[k].result.verdict == Verdict::Passed,
                     results[k].result.reason.c_str());
            QCOMPARE(channels[k], (std::vector<std::string>{"zero", "span", "recovery"}));
            QCOMPARE(steps[k], (std::vector<ProcedureStep>{ProcedureStep::Zero, ProcedureStep::Span,
                                                           ProcedureStep::Recovery}));
        }
        // The history keeps each switch on the step it was made in.
        for (const auto& store : f.stores) {
            std::vector<std::string> kept;
            for (const RunStep& step : store->stored.steps) {
                for (const GasChannelOpened& opened : step.switches) {
                    QCOMPARE(opened.channel, step.name);
                    QVERIFY(opened.seconds >= 0);
                    kept.push_back(opened.channel);
                }
            }
            QCOMPARE(kept, (std::vector<std::string>{"zero", "span", "recovery"}));
        }
    }
};

QTEST_GUILESS_MAIN(BatchRunTest)
#include "batch_run_test.moc"
