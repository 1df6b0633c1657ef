#include "platform/env.h"

#include <windows.h>
#include <shellapi.h>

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

void setEnv(const std::string& name, const std::string& value, bool unset) {
    // The process block, not the C runtime's copy: children started with CreateProcessW see it.
    SetEnvironmentVariableW(toWide(name).c_str(), unset ? nullptr : toWide(value).c_str());
}

std::vector<std::string> commandLineArgs(int, char**) {
    std::vector<std::string> args;
    int n = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!argv) return args;
    for (int i = 1; i < n; ++i) args.push_back(toUtf8(argv[i]));
    LocalFree(argv);
    return args;
}

void hardenDllSearch() {
    // SetDefaultDllDirectories exists on Windows 8 and on Windows 7 with KB2533623 only, so it is
    // looked up rather than imported; without it, at least take the current folder out of the search.
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto setDefault =
        kernel ? reinterpret_cast<SetDefaultDllDirectoriesFn>(
                     reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
               : nullptr;
    if (!setDefault || !setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) SetDllDirectoryW(L"");
}

}  // namespace krv
