#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "procedures/gas_step.h"

// The gas steps a chamber's modules share, each module's run on a thread of
// its own: a module that comes to a step waits there until every module
// still in the run has come to it; then the gas is applied once, by one of
// the threads that wait, and they all go on. A module whose run ends
// (passed, failed, or putting its values back) leaves, and the others no
// longer wait for it. So a step ends when every module has settled in it or
// failed its own time limit.
//
// The first module to find the gas arriving tells the barrier, which has
// every other module of the step marked at that moment: each one's T50, T90
// and T10 count from the chamber's step, not from when its own reading
// first moved.
class GasBarrier {
public:
    // `markGasOn(module)`: called on the finder's thread, for each module
    // that is to take the gas as arrived now; it reaches that module's
    // thread at its next wait.
    GasBarrier(std::size_t modules, GasStep& gas, std::function<void(std::size_t)> markGasOn);

    // On the module's thread, at its next gas step: false when the run is
    // cancelled (before or while it waits, or by the gas itself).
    bool arrive(std::size_t module, const Instruction& instruction);
    // The module's run has ended, or is ending; it may be called again.
    void leave(std::size_t module);
    // The module found the gas arriving (or had it marked).
    void foundGas(std::size_t module);

    // Every module waiting is let go with false, and so is every later one.
    void cancel();
    bool cancelled() const;
    // Why the run ended at a step whose gas did not come; nothing when it
    // did not end so.
    std::optional<Failure> gasFailure() const;
    // The switch the gas made for the step just released, if it made one.
    std::optional<GasSwitch> lastSwitch() const;

private:
    enum class Place : std::uint8_t { Running, Arrived, Left };

    // With the lock held: every module still in the run has come to the step.
    bool allArrived() const;
    // With the lock held: applies the step's gas (the lock let go meanwhile)
    // and lets every module that waits go on.
    void apply(std::unique_lock<std::mutex>& held);

    GasStep& gas_;
    std::function<void(std::size_t)> markGasOn_;
    mutable std::mutex lock_;
    std::condition_variable released_;
    std::vector<Place> places_;
    // The step each module last had the gas for, counted by releases.
    std::vector<std::uint64_t> gasFor_;
    std::optional<Instruction> pending_;  // the step's, from the first to arrive
    std::uint64_t releases_ = 0;
    bool applying_ = false;
    bool cancelled_ = false;
    std::optional<Failure> gasFailure_;
    std::optional<GasSwitch> lastSwitch_;
};
