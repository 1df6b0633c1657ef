#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

namespace krv {

enum class PathStyle { windows, posix };
#ifdef _WIN32
inline constexpr PathStyle nativePathStyle = PathStyle::windows;
#else
inline constexpr PathStyle nativePathStyle = PathStyle::posix;
#endif

// Lexical clean with Go's filepath.Clean rules: one separator between elements, no "."
// elements, ".." removes the element before it, an empty result is ".". On Windows the
// volume name (C:, \\host\share) is kept and both slashes count as separators.
std::string cleanPath(std::string_view p, PathStyle style = nativePathStyle);

// Joins the non-empty parts with the separator and cleans the result; all parts empty gives "".
std::string joinPath(std::initializer_list<std::string_view> parts, PathStyle style = nativePathStyle);

// Length of the leading volume name: "C:" gives 2, "\\host\share\x" gives the length of "\\host\share"; posix 0.
size_t volumeNameLength(std::string_view p, PathStyle style = nativePathStyle);

bool isAbsolutePath(std::string_view p, PathStyle style = nativePathStyle);

// Everything but the last element, cleaned ("." when there is no separator).
std::string pathDir(std::string_view p, PathStyle style = nativePathStyle);

// The last element after trailing separators are dropped ("." for empty, the separator for a root).
std::string pathBase(std::string_view p, PathStyle style = nativePathStyle);

// True when child, once cleaned, is root itself or lies below it (letter case ignored on Windows).
bool pathWithin(std::string_view root, std::string_view child, PathStyle style = nativePathStyle);

}  // namespace krv
