#pragma once

#include <filesystem>

#include "base/result.h"

// Whether the program that began a run is still there to end it: a lock on
// a file of the run's own, which the kernel lets go when that program ends
// in any way (the run ended, exit, kill -9, a crash). A run found open with
// its lock free, or without its file, was left by a program that is gone;
// one whose lock is held is still being written, here or by the window and
// gasbench-cli beside it. A process id could not say this: ids are reused.
//
// The locks are flock(2) locks, which belong to an open file description:
// two stores in one process hold their runs apart just as two programs do.
// The descriptor is closed on exec, so a program started from this one
// cannot keep a run looking alive after this one is gone.
class RunLock {
public:
    // Holds the lock at `file`, making the file and its folder when they are
    // missing.
    static Result<RunLock> hold(const std::filesystem::path& file);

    RunLock(RunLock&& other) noexcept;
    RunLock& operator=(RunLock&& other) noexcept;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    // Lets the lock go and leaves the file: a run given up open is closed
    // as interrupted by the next program that looks.
    ~RunLock();

    // For a run that is closed: removes the file, then lets the lock go.
    void release();

private:
    RunLock(std::filesystem::path file, int descriptor);

    std::filesystem::path file_;
    int descriptor_ = -1;
};

// True when no program holds the lock at `file`, or there is no such file.
Result<bool> isRunLockFree(const std::filesystem::path& file);

// Removes the lock file of a run that has been closed; one already gone is
// left at that.
void removeRunLock(const std::filesystem::path& file);
