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

inline constexpr const char* kLockFileName = "krv-stage-forge-setup.lock";

// One setup at a time for this user, in every session of the user: the file kLockFileName in the
// user's local application-data folder, opened without sharing on Windows, flock()ed elsewhere.
// Only this user can write there, so no one else can take it first, and the system lets go of it
// when the process ends (also when it is killed). Held until destroyed, or until the process ends
// after holdUntilExit.
class SetupLock {
public:
    SetupLock() = default;
    SetupLock(const SetupLock&) = delete;
    SetupLock& operator=(const SetupLock&) = delete;
    ~SetupLock();

    // Takes the lock in folder (the user's local application data, made when missing), waiting up
    // to wait for another holder; kBusyText (kind busy) when it stays held, "Verrou impossible à
    // ouvrir" with the path and the system's reason when the file cannot be opened at all.
    Error acquire(const std::string& folder, std::chrono::milliseconds wait = kLockWait);
    // The lock is left to the system, which lets go of it only when this process ends: for a run
    // whose detached worker may still write after the one who took it has returned.
    void holdUntilExit() { handle_ = kNone; }

private:
    static constexpr long long kNone = -1;
    long long handle_ = kNone;  // the file's handle or descriptor
};

}  // namespace krv
