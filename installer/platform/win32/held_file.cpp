/*
 * Finds a file at or under a path that another process holds open, and names the program where it
 * can. walk supplies the entries, isHeld tests them by trying to open them, and holder then asks
 * the Restart Manager about the first one found. The program may come back empty although a path
 * was found.
 */
#include "platform/held_file.h"

#include <windows.h>

#include <vector>

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/win32/handle.h"
#include "platform/win32/system_library.h"
#include "platform/win32/utf16.h"

namespace krv {
namespace {

// Our own declarations of the Restart Manager's entry points and records (rstrtmgr.dll is no
// KnownDLL: loaded from System32 at run time). Field sizes are the published ones.
struct RmProcess {
    // Process ids are reused, so the start time is needed to identify one process for certain.
    DWORD pid;
    FILETIME started;
};
// RmGetList fills an array of these, so field order and sizes must match the system's record.
struct RmProcessInfo {
    RmProcess process;
    WCHAR appName[256];
    WCHAR serviceName[64];
    int appType;
    ULONG appStatus;
    DWORD sessionId;
    BOOL restartable;
};
using RmStartSessionFn = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
using RmRegisterResourcesFn = DWORD(WINAPI*)(DWORD, UINT, const wchar_t**, UINT, RmProcess*, UINT, const wchar_t**);
using RmGetListFn = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RmProcessInfo*, DWORD*);
using RmEndSessionFn = DWORD(WINAPI*)(DWORD);
constexpr DWORD kMoreData = 234;  // ERROR_MORE_DATA
constexpr size_t kSessionKeyLength = 33;

// A file we cannot open for ourselves alone is held by someone else.
bool isHeld(const std::string& file) {
    // Share mode 0 makes the open fail while another handle to the file is open with access that
    // conflicts. The reparse flag tests a link itself, not its target.
    Handle h(CreateFileW(toWidePath(file).c_str(), DELETE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    // Other failures, such as access denied or a file that has gone, do not count as held.
    return !h.ok() && GetLastError() == ERROR_SHARING_VIOLATION;
}

// Prefers the executable's file name; the Restart Manager's own name for the program serves when
// the process cannot be opened or queried.
std::string imageName(DWORD pid, const WCHAR* fallback) {
    Handle p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    wchar_t buf[MAX_PATH * 2];
    DWORD n = MAX_PATH * 2;
    if (p.ok() && QueryFullProcessImageNameW(p.get(), 0, buf, &n)) return pathBase(toUtf8(std::wstring_view(buf, n)));
    return toUtf8(fallback);
}

// The program the Restart Manager names as holding file; "" when it cannot tell.
std::string holder(const std::string& file) {
    static const HMODULE rm = loadSystemLibrary(L"rstrtmgr.dll");
    RmStartSessionFn start;
    RmRegisterResourcesFn registerFiles;
    RmGetListFn getList;
    RmEndSessionFn end;
    if (!bindProc(rm, start, "RmStartSession") || !bindProc(rm, registerFiles, "RmRegisterResources") ||
        !bindProc(rm, getList, "RmGetList") || !bindProc(rm, end, "RmEndSession"))
        return {};
    DWORD session = 0;
    WCHAR key[kSessionKeyLength] = {};
    if (start(&session, 0, key) != ERROR_SUCCESS) return {};
    std::string name;
    const std::wstring w = toWidePath(file);
    const wchar_t* files[] = {w.c_str()};
    if (registerFiles(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        std::vector<RmProcessInfo> infos(4);
        for (int attempt = 0; attempt < 3; ++attempt) {
            UINT needed = 0, count = static_cast<UINT>(infos.size());
            DWORD reasons = 0;
            const DWORD r = getList(session, &needed, &count, infos.data(), &reasons);
            // The list did not fit. With 9 entries needed the vector grows to 13, the spare ones
            // leaving room for processes that appear meanwhile. After three such rounds the name
            // stays empty.
            if (r == kMoreData) {
                infos.resize(needed + 4);
                continue;
            }
            // When several processes hold the file, the first one listed is named.
            if (r == ERROR_SUCCESS && count > 0) name = imageName(infos[0].process.pid, infos[0].appName);
            break;
        }
    }
    // Reached whether or not a name was found, so a started session is ended.
    end(session);
    return name;
}

}  // namespace

HeldFile findHeldFile(const std::string& path) {
    HeldFile found;
    walk(path, [&](const WalkEntry& e) {
        // walk cannot be stopped, so once a path is found the first test spares the remaining
        // files an open.
        if (found.path.empty() && !e.isDir && !e.failed && isHeld(e.path)) found.path = e.path;
    });
    if (!found.path.empty()) found.program = holder(found.path);
    return found;
}

}  // namespace krv
