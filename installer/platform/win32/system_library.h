#pragma once
#include <windows.h>

namespace krv {

// Loads a system DLL from System32 only, never from the program's folder or the current folder
// (where a planted copy could sit): LOAD_LIBRARY_SEARCH_SYSTEM32 where the system knows it,
// else the DLL's full System32 path. nullptr on failure.
HMODULE loadSystemLibrary(const wchar_t* name);

// A procedure of a module loaded above, cast to its type; nullptr when absent.
template <class Fn>
Fn systemProc(HMODULE module, const char* name) {
    if (!module) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace krv
