#pragma once
#include <windows.h>

#include <string>
#include <string_view>

namespace krv {

// UTF-8 <-> UTF-16 for the W APIs. Invalid sequences become U+FFFD rather than failing, so a
// text always converts; an empty input gives an empty output.
std::wstring toWide(std::string_view s);
std::string toUtf8(std::wstring_view s);

// toWide of a path, in the \\?\ form when it is absolute and long enough to hit MAX_PATH.
std::wstring toWidePath(const std::string& path);

// The message for an error code, in the user's language, in UTF-8 without the trailing line
// break; "" when there is none. With a module, its own message table is searched first
// (WinHTTP's codes live there, not in the system's).
std::string systemMessage(DWORD code, HMODULE module = nullptr);
// systemMessage, or "erreur N" when the system has none.
std::string systemErrorText(DWORD code);

}  // namespace krv
