/*
 * Takes paths apart, cleans and compares them as text alone, without asking the file system, so a
 * path need not exist and links are not followed. The style is a parameter, which lets either
 * system's rules run on any platform. Most functions first measure the volume name, which ".." can
 * never remove, and then work on what follows it; joining, parent folders and containment all rest
 * on the same cleaning.
 */
#include "platform/path.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/text.h"

namespace krv {
namespace {

// Under posix a backslash is an ordinary character of a name.
bool isSep(char c, PathStyle st) { return c == '/' || (st == PathStyle::windows && c == '\\'); }

char sepOf(PathStyle st) { return st == PathStyle::windows ? '\\' : '/'; }

// The prefixes that ask Windows to take the rest of a path as it is written.
constexpr std::string_view kLongPrefix = "\\\\?\\", kLongUncPrefix = "\\\\?\\UNC\\";

bool isDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Only "UNC" is matched without regard to case; the separators must be backslashes, as a forward
// slash does not form this prefix.
bool hasLongUncPrefix(std::string_view p) {
    return p.size() >= kLongUncPrefix.size() && p.substr(0, kLongPrefix.size()) == kLongPrefix &&
           equalFold(p.substr(kLongPrefix.size(), 3), "UNC") && p[kLongUncPrefix.size() - 1] == '\\';
}

}  // namespace

size_t volumeNameLength(std::string_view p, PathStyle st) {
    if (st != PathStyle::windows || p.size() < 2) return 0;
    const char c = p[0];
    if (p[1] == ':' && isDriveLetter(c)) return 2;
    // \\?\UNC\host\share is \\host\share written long: the share stays part of the volume.
    if (hasLongUncPrefix(p)) {
        // The prefix's last backslash is kept and one is added, so "\\?\UNC\host\share" is
        // measured as "\\host\share": 12 characters, plus 8 for the prefix, minus the 2 leading
        // backslashes counted twice, gives 18.
        const size_t share = volumeNameLength("\\" + std::string(p.substr(kLongUncPrefix.size() - 1)), st);
        if (share > 0) return share + kLongUncPrefix.size() - 2;
    }
    // \\host\share
    const size_t l = p.size();
    // The shortest share is "\\h\s", 5 characters. A dot after the two separators, as in "\\.\",
    // names no host. "\\?\C:\x" does pass, with "\\?\C:" as its volume of 6.
    if (l >= 5 && isSep(p[0], st) && isSep(p[1], st) && !isSep(p[2], st) && p[2] != '.') {
        // Stopping before the last character keeps p[n] in range after the step past the
        // separator; "\\host\" therefore has no volume.
        for (size_t n = 3; n < l - 1; ++n) {
            if (isSep(p[n], st)) {
                ++n;
                if (!isSep(p[n], st)) {
                    if (p[n] == '.') break;
                    for (; n < l; ++n)
                        if (isSep(p[n], st)) break;
                    return n;
                }
                break;
            }
        }
    }
    return 0;
}

std::string cleanPath(std::string_view original, PathStyle st) {
    const size_t volLen = volumeNameLength(original, st);
    const std::string_view path = original.substr(volLen);
    const char sep = sepOf(st);
    auto fromSlash = [&](std::string s) {
        if (st == PathStyle::windows)
            for (char& c : s)
                if (c == '/') c = '\\';
        return s;
    };
    if (path.empty()) {
        // A bare share is already complete, whereas "C:" becomes "C:." because a drive alone means
        // its current folder.
        if (volLen > 1 && isSep(original[0], st) && isSep(original[1], st)) return fromSlash(std::string(original));
        return std::string(original) + ".";
    }
    const bool rooted = isSep(path[0], st);
    const size_t n = path.size();
    std::string out;
    // r reads path; dotdot is the length of out that a ".." may not cut into: the root separator,
    // or the leading ".." elements already written.
    size_t r = 0, dotdot = 0;
    if (rooted) {
        out += sep;
        r = dotdot = 1;
    }
    while (r < n) {
        if (isSep(path[r], st)) {
            ++r;
        } else if (path[r] == '.' && (r + 1 == n || isSep(path[r + 1], st))) {
            ++r;
        } else if (path[r] == '.' && r + 1 < n && path[r + 1] == '.' && (r + 2 == n || isSep(path[r + 2], st))) {
            r += 2;
            if (out.size() > dotdot) {
                // Drops the last element with its separator: for "a/b/../c", out goes from "a/b"
                // to "a", then to "a/c".
                size_t w = out.size() - 1;
                while (w > dotdot && !isSep(out[w], st)) --w;
                out.resize(w);
            } else if (!rooted) {
                if (!out.empty()) out += sep;
                out += "..";
                // A kept ".." is out of reach of the next one, so "../../a" stays whole. In a
                // rooted path the extra ".." is simply dropped: "/../a" gives "/a".
                dotdot = out.size();
            }
        } else {
            if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += sep;
            for (; r < n && !isSep(path[r], st); ++r) out += path[r];
        }
    }
    if (out.empty()) out.push_back('.');
    // Elements were joined with the style's separator already; only the volume can still hold
    // forward slashes.
    return fromSlash(std::string(original.substr(0, volLen)) + out);
}

std::string joinPath(std::initializer_list<std::string_view> parts, PathStyle st) {
    std::string joined;
    bool any = false;
    for (auto p : parts) {
        // Skipping empty parts avoids a leading separator that would turn a relative path into a
        // rooted one.
        if (p.empty()) continue;
        if (any) joined += sepOf(st);
        joined += p;
        any = true;
    }
    return any ? cleanPath(joined, st) : std::string();
}

bool isAbsolutePath(std::string_view p, PathStyle st) {
    if (st == PathStyle::posix) return !p.empty() && p[0] == '/';
    const size_t l = volumeNameLength(p, st);
    if (l == 0) return false;
    if (l > 2) return true;  // UNC
    // "C:x" depends on the drive's current folder, so a separator must follow the drive.
    return p.size() > l && isSep(p[l], st);
}

std::string pathDir(std::string_view p, PathStyle st) {
    const size_t vol = volumeNameLength(p, st);
    size_t i = p.size();
    while (i > vol && !isSep(p[i - 1], st)) --i;
    std::string dir = cleanPath(p.substr(vol, i - vol), st);
    // For a bare share the cleaned remainder is ".", which must not be glued onto the share's
    // name.
    if (dir == "." && vol > 2) return std::string(p.substr(0, vol));
    return std::string(p.substr(0, vol)) + dir;
}

std::string pathBase(std::string_view p, PathStyle st) {
    if (p.empty()) return ".";
    while (!p.empty() && isSep(p.back(), st)) p.remove_suffix(1);
    // Trailing separators went first, so "C:\" is now "C:" and loses its volume here; the empty
    // remainder then yields "\".
    p = p.substr(volumeNameLength(p, st));
    size_t i = p.size();
    while (i > 0 && !isSep(p[i - 1], st)) --i;
    p = p.substr(i);
    if (p.empty()) return std::string(1, sepOf(st));
    return std::string(p);
}

bool pathWithin(std::string_view root, std::string_view child, PathStyle st) {
    const std::string r = cleanPath(root, st), c = cleanPath(child, st);
    auto same = [&](std::string_view a, std::string_view b) {
        return st == PathStyle::windows ? equalFold(a, b) : a == b;
    };
    if (same(r, c)) return true;
    if (c.size() <= r.size()) return false;
    const bool rootEndsWithSep = isSep(r.back(), st);
    // The character after the root must be a separator, or "C:\ab" would count as below "C:\a". A
    // root such as "C:\" already ends with one.
    if (!rootEndsWithSep && !isSep(c[r.size()], st)) return false;
    return same(std::string_view(c).substr(0, r.size()), r);
}

std::string withoutLongPrefix(const std::string& path) {
    if (hasLongUncPrefix(path)) return "\\" + path.substr(kLongUncPrefix.size() - 1);
    // The min keeps substr from throwing on a path shorter than the prefix.
    const std::string_view rest = std::string_view(path).substr(std::min(path.size(), kLongPrefix.size()));
    if (std::string_view(path).substr(0, kLongPrefix.size()) == kLongPrefix && rest.size() >= 2 && isDriveLetter(rest[0]) &&
        rest[1] == ':')
        return std::string(rest);
    return path;
}

std::string localShareAsDrive(const std::string& path, const std::string& computerName) {
    if (path.size() < 2 || !isSep(path[0], PathStyle::windows) || !isSep(path[1], PathStyle::windows)) return path;
    const size_t hostEnd = path.find_first_of("\\/", 2);
    if (hostEnd == std::string::npos) return path;
    const std::string_view host = std::string_view(path).substr(2, hostEnd - 2);
    const bool local = equalFold(host, "localhost") || host == "127.0.0.1" ||
                       (!computerName.empty() && equalFold(host, computerName));
    // The share: one drive letter and "$", then the end or a separator.
    const std::string_view rest = std::string_view(path).substr(hostEnd + 1);
    const bool drive = rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == '$' &&
                       (rest.size() == 2 || isSep(rest[2], PathStyle::windows));
    if (!local || !drive) return path;
    std::string out(1, static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0]))));
    out += ":\\";
    // Skips "C$\" when something follows the share, else just "C$", since substr(3) would throw on
    // 2 characters. "\\localhost\c$\x" gives "C:\x", and "\\localhost\c$" gives "C:\".
    out += rest.substr(rest.size() > 2 ? 3 : 2);
    return cleanPath(out, PathStyle::windows);
}

}  // namespace krv
