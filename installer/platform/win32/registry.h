#pragma once
#include <windows.h>

#include <string>

namespace krv {

// A REG_SZ value of root\subKey read through the registry API, up to its first terminator;
// "" when the key or value is absent or of another type. view is 0 (the program's own) or
// KEY_WOW64_32KEY / KEY_WOW64_64KEY.
std::wstring readRegString(HKEY root, const std::wstring& subKey, const std::wstring& name, REGSAM view = 0);

}  // namespace krv
