#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "client/line_access.h"
#include "client/line_scheduler.h"
#include "history/history_store.h"
#include "procedures/calibration_plan.h"
#include "procedures/gas_step.h"
#include "procedures/procedure_event.h"
#include "procedures/run_result.h"
#include "session/run_identity.h"

class GasBarrier;
class LineClock;

// One module of a bench's run: the scheduler of its line, how patient to be
// with it, and who calibrates it where (its station is the header's).
struct BatchModule {
    LineScheduler* line = nullptr;
    Patience patience;
    std::uint8_t station = 1;
    RunHeader header;
};

// What became of one module's run.
struct BatchModuleResult {
    RunResult result;
    std::optional<std::int64_t> kept;     // its number in the history
    std::optional<Failure> storeFailure;  // why the history did not take it whole
};

// A calibration of every module of a chamber at once: each module's run on a
// thread of its own, its requests through its line's scheduler, the gas
// steps shared (GasBarrier). A module that fails, for whatever reason, fails
// alone and gets its values found back while the others go on; one that does
// not answer is asked again every poll interval, up to the plan's step time
// limit, until it takes them. Every run is kept in the history under one
// batch id.
class BatchRun {
public:
    // Opens the history a module's run is kept in, on that module's thread (a
    // database connection is its thread's alone): the store, kept alive by
    // the pointer, or why there is none.
    using OpenHistory = std::function<Result<std::shared_ptr<HistoryStore>>()>;
    // Called on each module's thread with the events of its run, one call at
    // a time over every module.
    using OnEvent = std::function<void(std::size_t module, const ProcedureEvent&)>;

    // `person` answers the proposals (one at a time) and never keeps values
    // that failed their check; `gas` applies each shared step.
    BatchRun(std::vector<BatchModule> modules, GasStep& gas, Operator& person,
             OpenHistory openHistory);
    ~BatchRun();
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    void setOnEvent(OnEvent onEvent) { onEvent_ = std::move(onEvent); }

    // Runs `plan` (its station aside) on every module and returns when every
    // run has ended, in the modules' order. The batch id is the run's, for
    // the history.
    std::vector<BatchModuleResult> run(const CalibrationPlan& plan);
    const std::string& batch() const { return batch_; }

    // From any thread: every run ends at its next chance, each module
    // written to getting its values found back.
    void cancel();

private:
    void runModule(std::size_t index, const CalibrationPlan& plan, BatchModuleResult& into);

    std::vector<BatchModule> modules_;
    GasStep& gas_;
    Operator& person_;
    OpenHistory openHistory_;
    OnEvent onEvent_;
    std::string batch_;

    std::atomic<bool> cancelled_ = false;
    std::mutex tellLock_;
    std::mutex confirmLock_;
    // The clocks of the modules' threads while they run, for cancel and the
    // barrier's marks to wake them.
    std::mutex clocksLock_;
    std::vector<LineClock*> clocks_;
    std::vector<std::unique_ptr<std::atomic<bool>>> gasMarks_;
    std::unique_ptr<GasBarrier> barrier_;
};
