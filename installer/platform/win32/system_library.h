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

// The one way a function is bound by name: fills `fn` with the procedure `name` of `module`
// (loaded above, or one the process already holds), cast to fn's type. False, and fn null,
// when the module or the procedure is missing.
template <class Fn>
bool bindProc(HMODULE module, Fn& fn, const char* name) {
    fn = module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
    return fn != nullptr;
}

}  // namespace krv
