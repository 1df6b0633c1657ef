#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace krv {

// Removes Unicode white space at both ends (tab, LF, VT, FF, CR, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000; not U+FEFF). Bytes are kept as they are.
std::string trim(std::string_view s);

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string validUtf8(std::string_view s);

// Equality with letter case ignored (simple case folding of the Latin, Greek and Cyrillic letters).
bool equalFold(std::string_view a, std::string_view b);

// The pieces of s between line feeds, in order: "a\nb" gives a, b; "a\n" gives a and an
// empty last piece; "" gives one empty piece. A carriage return stays with its line.
std::vector<std::string_view> splitLines(std::string_view s);

// Bytes as lowercase hexadecimal digits, two per byte.
std::string hexLower(std::string_view bytes);

// The last n lines of s (trimmed, LF or CRLF line ends) joined with " / ".
std::string lastLines(const std::string& s, size_t n);

}  // namespace krv
