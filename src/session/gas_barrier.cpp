/*
 * Holds the threads of several modules at a shared step until none is still running, has one of
 * the waiting threads apply the gas, then releases them together. One mutex guards the places, the
 * pending instruction and the release count, by which a waiter knows that its own step is over.
 * Leaving and cancelling only change that state and wake the waiters, which decide for themselves
 * what to do.
 */
#include "session/gas_barrier.h"

#include <algorithm>
#include <utility>

GasBarrier::GasBarrier(std::size_t modules, GasStep& gas,
                       std::function<void(std::size_t)> markGasOn)
    : gas_(gas),
      markGasOn_(std::move(markGasOn)),
      places_(modules, Place::Running),
      gasFor_(modules, 0) {}

bool GasBarrier::arrive(std::size_t module, const Instruction& instruction) {
    std::unique_lock held(lock_);
    places_[module] = Place::Arrived;
    if (!pending_) {
        pending_ = instruction;
    }
    // A module that comes with releases_ at 3 waits until it is 4, so a stray wake-up changes
    // nothing.
    const std::uint64_t release = releases_;
    for (;;) {
        if (cancelled_ || releases_ != release) {
            return !cancelled_;
        }
        // The lock is free while the gas is applied: without applying_, a waiter woken by leave()
        // then would apply it a second time.
        if (allArrived() && !applying_) {
            apply(held);
        } else {
            released_.wait(held);
        }
    }
}

// A module that leaves does not apply the gas itself: it may be on its way
// to put its values back, which must not wait for the gas or the person.
void GasBarrier::leave(std::size_t module) {
    bool complete = false;
    {
        const std::lock_guard held(lock_);
        places_[module] = Place::Left;
        complete = allArrived();
    }
    if (complete) {
        released_.notify_all();
    }
}

void GasBarrier::foundGas(std::size_t module) {
    std::vector<std::size_t> toMark;
    {
        const std::lock_guard held(lock_);
        // Both counts start at 0, so before the first release every module counts as marked.
        if (gasFor_[module] == releases_) {
            return;  // the step's gas was marked for it already, by another
        }
        for (std::size_t other = 0; other < places_.size(); ++other) {
            if (places_[other] == Place::Running && gasFor_[other] != releases_) {
                gasFor_[other] = releases_;
                if (other != module) {
                    toMark.push_back(other);
                }
            }
        }
    }
    // Called without the lock, so the callback may use the barrier itself.
    for (std::size_t other : toMark) {
        markGasOn_(other);
    }
}

void GasBarrier::cancel() {
    {
        const std::lock_guard held(lock_);
        cancelled_ = true;
    }
    released_.notify_all();
}

bool GasBarrier::cancelled() const {
    const std::lock_guard held(lock_);
    return cancelled_;
}

std::optional<Failure> GasBarrier::gasFailure() const {
    const std::lock_guard held(lock_);
    return gasFailure_;
}

std::optional<GasSwitch> GasBarrier::lastSwitch() const {
    const std::lock_guard held(lock_);
    return lastSwitch_;
}

bool GasBarrier::allArrived() const {
    return std::ranges::count(places_, Place::Arrived) > 0 &&
           std::ranges::count(places_, Place::Running) == 0;
}

void GasBarrier::apply(std::unique_lock<std::mutex>& held) {
    applying_ = true;
    const Instruction instruction = *pending_;
    held.unlock();
    const bool applied = gas_.apply(instruction);
    std::optional<Failure> why = applied ? std::nullopt : gas_.whyNotApplied();
    std::optional<GasSwitch> switched = applied ? gas_.lastSwitch() : std::nullopt;
    held.lock();
    lastSwitch_ = std::move(switched);
    // A cancel that came while the gas was applied wins, and no gas failure is kept.
    if (!cancelled_ && why) {
        gasFailure_ = std::move(why);
    }
    applying_ = false;
    pending_.reset();
    std::ranges::replace(places_, Place::Arrived, Place::Running);
    ++releases_;
    cancelled_ = cancelled_ || !applied;
    released_.notify_all();
}
