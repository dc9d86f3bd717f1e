#include "session/batch_run.h"

#include <thread>
#include <utility>

#include "client/module_client.h"
#include "client/thread_clock.h"
#include "history/run_key.h"
#include "session/calibration_session.h"
#include "session/gas_barrier.h"

namespace {

// A module's clock in a batch: its thread's own, and after every wait what
// other threads asked of its run. A cancel is told once, so that putting
// the values found back then waits undisturbed; the gas marked by the
// barrier is told for the step it was marked in.
class ModuleClock : public LineClock {
public:
    ModuleClock(const std::atomic<bool>& cancelled, std::atomic<bool>& gasMarked)
        : cancelled_(cancelled), gasMarked_(gasMarked) {}

    void follow(CalibrationSession& session) { session_ = &session; }

    std::int64_t nowUs() const override { return clock_.nowUs(); }
    void waitUntil(std::int64_t deadlineUs) override {
        clock_.waitUntil(deadlineUs);
        if (session_ == nullptr) {
            return;
        }
        if (!told_ && cancelled_) {
            told_ = true;
            session_->cancel();
        }
        if (gasMarked_.exchange(false)) {
            session_->markGasOn();
        }
    }
    void wake() override { clock_.wake(); }

private:
    ThreadClock clock_;
    const std::atomic<bool>& cancelled_;
    std::atomic<bool>& gasMarked_;
    CalibrationSession* session_ = nullptr;
    bool told_ = false;
};

// The operator as one module's run sees it: its gas steps are the chamber's,
// its proposals go to the person one module at a time, and values that
// failed their check are never kept in a batch.
class ModuleOperator : public Operator {
public:
    ModuleOperator(GasBarrier& barrier, std::size_t module, Operator& person,
                   std::mutex& personLock)
        : barrier_(barrier), module_(module), person_(person), personLock_(personLock) {}

    // Told of the bench's switch for each step, when the bench made one.
    void setOnSwitch(std::function<void(const GasSwitch&)> onSwitch) {
        onSwitch_ = std::move(onSwitch);
    }

    bool perform(const Instruction& instruction) override {
        if (!barrier_.arrive(module_, instruction)) {
            return false;
        }
        if (const std::optional<GasSwitch> switched = barrier_.lastSwitch();
            switched && onSwitch_) {
            onSwitch_(*switched);
        }
        return true;
    }
    std::optional<Failure> whyNotPerformed() const override { return barrier_.gasFailure(); }
    bool confirm(const Proposal& proposal) override {
        const std::lock_guard held(personLock_);
        return person_.confirm(proposal);
    }
    bool keepFailed(const Failure&) override { return false; }

private:
    GasBarrier& barrier_;
    std::size_t module_;
    Operator& person_;
    std::mutex& personLock_;
    std::function<void(const GasSwitch&)> onSwitch_;
};

}  // namespace

BatchRun::BatchRun(std::vector<BatchModule> modules, GasStep& gas, Operator& person,
                   OpenHistory openHistory)
    : modules_(std::move(modules)),
      gas_(gas),
      person_(person),
      openHistory_(std::move(openHistory)),
      clocks_(modules_.size(), nullptr) {
    for (std::size_t k = 0; k < modules_.size(); ++k) {
        gasMarks_.push_back(std::make_unique<std::atomic<bool>>(false));
    }
}

BatchRun::~BatchRun() = default;

std::vector<BatchModuleResult> BatchRun::run(const CalibrationPlan& plan) {
    batch_ = newRunKey();
    cancelled_ = false;
    {
        const std::lock_guard held(clocksLock_);
        barrier_ = std::make_unique<GasBarrier>(modules_.size(), gas_, [this](std::size_t module) {
            gasMarks_[module]->store(true);
            const std::lock_guard clocks(clocksLock_);
            if (clocks_[module] != nullptr) {
                clocks_[module]->wake();
            }
        });
    }
    std::vector<BatchModuleResult> results(modules_.size());
    std::vector<std::thread> threads;
    threads.reserve(modules_.size());
    for (std::size_t k = 0; k < modules_.size(); ++k) {
        threads.emplace_back([this, k, &plan, &results] { runModule(k, plan, results[k]); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return results;
}

void BatchRun::cancel() {
    cancelled_ = true;
    gas_.cancel();
    const std::lock_guard held(clocksLock_);
    if (barrier_) {
        barrier_->cancel();
    }
    for (LineClock* clock : clocks_) {
        if (clock != nullptr) {
            clock->wake();
        }
    }
}

void BatchRun::runModule(std::size_t index, const CalibrationPlan& plan, BatchModuleResult& into) {
    const BatchModule& module = modules_[index];
    ModuleClock clock(cancelled_, *gasMarks_[index]);
    QueuedLine line(*module.line, clock);
    line.patience = module.patience;
    ModuleClient client(line);
    ModuleOperator person(*barrier_, index, person_, confirmLock_);

    Result<std::shared_ptr<HistoryStore>> opened = openHistory_();
    const Result<HistoryStore*> history =
        opened ? Result<HistoryStore*>(opened->get()) : Result<HistoryStore*>(opened.failure());
    RunHeader header = module.header;
    header.batch = batch_;
    CalibrationSession session(client, clock, person, history, header);
    session.setOnEvent([this, index](const ProcedureEvent& event) {
        if (event.kind == EventKind::GasOn) {
            barrier_->foundGas(index);
        }
        // A module on its way out no longer holds the chamber's next step
        // back, not even while it puts its values back.
        if (event.kind == EventKind::Finished ||
            (event.kind == EventKind::StepStarted && event.step == ProcedureStep::Restore)) {
            barrier_->leave(index);
        }
        if (onEvent_) {
            const std::lock_guard held(tellLock_);
            onEvent_(index, event);
        }
    });
    // A module that did not answer is asked again while it may still come
    // back: every poll interval, for up to one step's time limit.
    std::optional<std::int64_t> giveUpUs;
    session.setRestoreRetry([&clock, &plan, &giveUpUs] {
        const std::int64_t nowUs = clock.nowUs();
        if (!giveUpUs) {
            giveUpUs = nowUs + std::chrono::microseconds(plan.stepTimeout).count();
        }
        const std::int64_t againUs = nowUs + std::chrono::microseconds(plan.pollInterval).count();
        while (clock.nowUs() < againUs) {
            clock.waitUntil(againUs);
        }
        return clock.nowUs() < *giveUpUs;
    });
    person.setOnSwitch([&session](const GasSwitch& switched) { session.gasSwitched(switched); });
    clock.follow(session);
    {
        const std::lock_guard held(clocksLock_);
        clocks_[index] = &clock;
    }

    CalibrationPlan own = plan;
    own.station = module.station;
    into.result = session.run(own);
    barrier_->leave(index);
    {
        const std::lock_guard held(clocksLock_);
        clocks_[index] = nullptr;
    }
    if (session.storeFailure()) {
        into.storeFailure = session.storeFailure();
    } else {
        into.kept = session.keptRun().number;
    }
}
