#pragma once
#include <chrono>
#include <string>

#include "core/error.h"

namespace krv {

// How long a setup waits for another one to let go: the relocated uninstaller still removes its
// first stage's file for a moment after that stage returned, and a restarted setup starts while
// the one that restarted it ends.
inline constexpr std::chrono::milliseconds kLockWait = std::chrono::seconds(5);

inline constexpr const char* kBusyText = "Une installation de KRV Stage Forge est d\xC3\xA9j\xC3\xA0 en cours.";

// One setup at a time for this user: a named mutex in the session's Local\ namespace on Windows,
// an flock()ed file in the run's temporary folder elsewhere. Held until destroyed or the process
// ends (also when it is killed). Taken and released on one thread (a Windows mutex belongs to one).
class SetupLock {
public:
    SetupLock() = default;
    SetupLock(const SetupLock&) = delete;
    SetupLock& operator=(const SetupLock&) = delete;
    ~SetupLock();

    // Takes the lock, waiting up to wait for another holder; kBusyText (kind busy) when it stays
    // held. tempDir is the run's temporary folder (used on Linux only).
    Error acquire(const std::string& tempDir, std::chrono::milliseconds wait = kLockWait);

private:
    static constexpr long long kNone = -1;
    long long handle_ = kNone;  // the mutex handle or the file descriptor
};

}  // namespace krv
