#pragma once
#include <windows.h>

namespace krv {

// Loads a system DLL from System32 only, never from the program's folder or the current folder
// (where a planted copy could sit): LOAD_LIBRARY_SEARCH_SYSTEM32 where the system knows it,
// else the DLL's full System32 path. nullptr on failure.
//
// Every library that is not a KnownDLL goes through here instead of the import table: Windows
// resolves imports before main, looking beside the executable first.
HMODULE loadSystemLibrary(const wchar_t* name);

// A procedure of a module loaded above, cast to its type; nullptr when absent.
template <class Fn>
Fn systemProc(HMODULE module, const char* name) {
    if (!module) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Fills `fn` with the procedure `name` of `module`; false when it is absent.
template <class Fn>
bool bindProc(HMODULE module, Fn& fn, const char* name) {
    fn = systemProc<Fn>(module, name);
    return fn != nullptr;
}

}  // namespace krv
