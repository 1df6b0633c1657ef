#include "platform/env.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/handle.h"
#include "platform/win32/system_library.h"
#include "platform/win32/utf16.h"

namespace krv {

std::string getEnv(const std::string& name) {
    const std::wstring w = toWide(name);
    std::wstring buf(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(w.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return toUtf8(std::wstring_view(buf.data(), n));
        buf.resize(n);  // n is the size needed, terminator included
    }
}

std::vector<std::string> commandLineArgs(int, char**) {
    std::vector<std::string> args;
    int n = 0;
    const LocalMemory<wchar_t*> argv(CommandLineToArgvW(GetCommandLineW(), &n));
    if (!argv.ok()) return args;
    for (int i = 1; i < n; ++i) args.push_back(toUtf8(argv.get()[i]));
    return args;
}

void hardenDllSearch() {
    // SetDefaultDllDirectories exists on Windows 8 and on Windows 7 with KB2533623 only, so it is
    // looked up rather than imported; without it, at least take the current folder out of the search.
    BOOL(WINAPI * setDefault)(DWORD) = nullptr;
    if (!bindProc(GetModuleHandleW(L"kernel32.dll"), setDefault, "SetDefaultDllDirectories") ||
        !setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
        SetDllDirectoryW(L"");
}

std::string systemVersion() {
    // GetVersionExW reports what the manifest declares; ntdll's RtlGetVersion the real version.
    struct VersionInfo {
        ULONG size, major, minor, build, platform;
        WCHAR servicePack[128];
    } v{};
    v.size = sizeof v;
    LONG(WINAPI * get)(VersionInfo*) = nullptr;
    if (!bindProc(GetModuleHandleW(L"ntdll.dll"), get, "RtlGetVersion") || get(&v) != 0)
        return "Windows (version inconnue)";
    return "Windows " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build);
}

void writeStderr(const std::string& text) {
    // Redirected by the caller (a file or a pipe): the handle came with us.
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    DWORD n = 0, mode = 0;
    if (h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN) {
        if (GetConsoleMode(h, &mode)) {
            const std::wstring w = toWide(text);
            WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &n, nullptr);
        } else {
            WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
        }
        return;
    }
    // A GUI program has no console of its own; borrow the parent's once, if it has one.
    static const HANDLE console = [] {
        if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return INVALID_HANDLE_VALUE;
        return CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    }();
    if (console == INVALID_HANDLE_VALUE) return;
    const std::wstring w = toWide(text);
    WriteConsoleW(console, w.data(), static_cast<DWORD>(w.size()), &n, nullptr);
}

}  // namespace krv
