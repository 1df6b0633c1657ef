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

// Length of the leading volume name: "C:" gives 2, "\\host\share\x" gives the length of "\\host\share"
// (of "\\?\UNC\host\share" in its long form); posix 0.
size_t volumeNameLength(std::string_view p, PathStyle style = nativePathStyle);

bool isAbsolutePath(std::string_view p, PathStyle style = nativePathStyle);

// Everything but the last element, cleaned ("." when there is no separator).
std::string pathDir(std::string_view p, PathStyle style = nativePathStyle);

// The last element after trailing separators are dropped ("." for empty, the separator for a root).
std::string pathBase(std::string_view p, PathStyle style = nativePathStyle);

// A Windows path without the "\\?\" that has Windows take it as written: "\\?\C:\x" as "C:\x",
// "\\?\UNC\host\share\x" as "\\host\share\x"; any other path (a volume GUID name included)
// unchanged.
std::string withoutLongPrefix(const std::string& path);

// A Windows path through this machine's own administrative share (\\localhost\C$\x,
// \\127.0.0.1\c$, \\<computer>\C$; host case ignored) as the local drive path (C:\x);
// any other path unchanged.
std::string localShareAsDrive(const std::string& path, const std::string& computerName);

// True when child, once cleaned, is root itself or lies below it (letter case ignored on Windows).
bool pathWithin(std::string_view root, std::string_view child, PathStyle style = nativePathStyle);

}  // namespace krv
