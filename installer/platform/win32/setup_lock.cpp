#include "platform/setup_lock.h"

#include <windows.h>

namespace krv {

SetupLock::~SetupLock() {
    if (handle_ == kNone) return;
    const HANDLE h = reinterpret_cast<HANDLE>(handle_);
    ReleaseMutex(h);
    CloseHandle(h);
}

Error SetupLock::acquire(const std::string&, std::chrono::milliseconds wait) {
    // Local\: one per logon session, which is what a per-user setup shares its folders with.
    const HANDLE h = CreateMutexW(nullptr, FALSE, L"Local\\KRVStageForgeSetup");
    if (!h) return Error(kBusyText).withKind(ErrorKind::busy);
    // An abandoned mutex is a setup that was killed: ours now.
    const DWORD got = WaitForSingleObject(h, static_cast<DWORD>(wait.count()));
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
        CloseHandle(h);
        return Error(kBusyText).withKind(ErrorKind::busy);
    }
    handle_ = reinterpret_cast<long long>(h);
    return {};
}

}  // namespace krv
