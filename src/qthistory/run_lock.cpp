/*
 * Takes, hands on and probes flock(2) locks, one file to a run. hold() builds a RunLock only once
 * the descriptor is open and locked, so a new object owns its lock. Moves pass that ownership on,
 * with -1 marking an object that owns nothing, and closing the descriptor lets the lock go.
 */
#include "qthistory/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace {

std::string systemError(int error) {
    return std::error_code(error, std::system_category()).message();
}

}  // namespace

Result<RunLock> RunLock::hold(const std::filesystem::path& file) {
    std::error_code folderError;
    // Makes only the last folder of the path, so the one above it must exist; a folder already
    // there is no error.
    std::filesystem::create_directory(file.parent_path(), folderError);
    if (folderError) {
        return Failure(FailureCode::CannotMakeLockFolder,
                       {file.parent_path().string(), folderError.message()});
    }
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return Failure(FailureCode::CannotMakeLock, {file.string(), systemError(errno)});
    }
    // Never waited for: the caller holds the database's write lock, and a
    // new run's lock is nobody else's.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        // Kept before close(), which may overwrite errno.
        const int error = errno;
        ::close(descriptor);
        return Failure(FailureCode::CannotLock, {file.string(), systemError(error)});
    }
    return RunLock(file, descriptor);
}

RunLock::RunLock(std::filesystem::path file, int descriptor)
    : file_(std::move(file)), descriptor_(descriptor) {}

RunLock::RunLock(RunLock&& other) noexcept
    : file_(std::move(other.file_)), descriptor_(std::exchange(other.descriptor_, -1)) {}

// The lock held here before goes to `other` and lasts until that object is destroyed.
RunLock& RunLock::operator=(RunLock&& other) noexcept {
    std::swap(file_, other.file_);
    std::swap(descriptor_, other.descriptor_);
    return *this;
}

RunLock::~RunLock() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

// The -1 is stored before the close, so the destructor cannot close a descriptor number that has
// since been reused.
void RunLock::release() {
    removeRunLock(file_);
    ::close(std::exchange(descriptor_, -1));
}

Result<bool> isRunLockFree(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT) {
            return true;
        }
        return Failure(FailureCode::CannotReadLock, {file.string(), systemError(errno)});
    }
    // Probes by taking the lock itself; if that works, the close below gives it back.
    const bool free = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    const int error = errno;
    ::close(descriptor);
    // EWOULDBLOCK means the lock is held, which is the answer false, not a failure.
    if (!free && error != EWOULDBLOCK) {
        return Failure(FailureCode::CannotReadLock, {file.string(), systemError(error)});
    }
    return free;
}

void removeRunLock(const std::filesystem::path& file) {
    // A lock file that cannot be removed only takes room: free, it says the
    // same as no file.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}
