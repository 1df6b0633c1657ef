#pragma once
#include <string>
#include <string_view>

namespace krv {

// A JSON string literal: standard escapes, control characters as \u00XX, U+2028 and U+2029
// escaped for older script parsers, invalid UTF-8 bytes replaced by U+FFFD.
std::string jsonString(std::string_view s);

// Shortest plain decimal that reads back to the same double (2, 36, 17.5, 0.1); no exponent.
std::string jsonNumber(double v);

inline std::string jsonBool(bool b) { return b ? "true" : "false"; }

}  // namespace krv
