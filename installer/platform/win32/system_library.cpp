#include "platform/win32/system_library.h"

#include <string>

namespace krv {

HMODULE loadSystemLibrary(const wchar_t* name) {
    // Windows 7 without its 2011 loader update refuses this flag with ERROR_INVALID_PARAMETER.
    if (HMODULE m = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return m;
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    std::wstring full(dir, n);
    full += L'\\';
    full += name;
    return LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace krv
