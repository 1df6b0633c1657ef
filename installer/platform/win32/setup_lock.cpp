/*
 * Lets one holder at a time own a setup folder, by keeping a lock file open without sharing.
 * acquire retries until its time runs out, and the destructor closes the handle, which frees the
 * lock; the file itself stays on disk.
 */
#include "platform/setup_lock.h"

#include <windows.h>

#include <thread>

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/win32/utf16.h"

namespace krv {

SetupLock::~SetupLock() {
    if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Error SetupLock::acquire(const std::string& folder, std::chrono::milliseconds wait) {
    // A failure here is ignored because opening the file below then reports it.
    ignore(makeDirs(folder));
    const std::string path = joinPath({folder, kLockFileName});
    const std::wstring wide = toWidePath(path);
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // No sharing at all: while this handle is open, every other open of the file fails.
        const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<long long>(h);
            return {};
        }
        const DWORD code = GetLastError();
        // Only a sharing violation means someone else holds the file; waiting would not cure other
        // errors.
        if (code != ERROR_SHARING_VIOLATION)
            return Error("Verrou impossible \xC3\xA0 ouvrir : " + path + " : " + systemErrorText(code));
        // Tested after an attempt, so a zero wait still tries once.
        if (std::chrono::steady_clock::now() >= until) return Error(kBusyText).withKind(ErrorKind::busy);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace krv
