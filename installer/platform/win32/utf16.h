#pragma once
#include <string>
#include <string_view>

namespace krv {

// UTF-8 <-> UTF-16 for the W APIs. Invalid sequences become U+FFFD rather than failing, so a
// text always converts; an empty input gives an empty output.
std::wstring toWide(std::string_view s);
std::string toUtf8(std::wstring_view s);

// toWide of a path, in the \\?\ form when it is absolute and long enough to hit MAX_PATH.
std::wstring toWidePath(const std::string& path);

// The system's message for a Win32 error code, in UTF-8 without the trailing line break;
// "error N" when the system has none.
std::string systemErrorText(unsigned long code);

}  // namespace krv
