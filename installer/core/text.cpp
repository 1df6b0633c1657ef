/*
 * UTF-8 helpers built on decode, which reads one sequence and reports bad bytes as length 0. trim,
 * validUtf8 and equalFold walk their text with it, and each handles that 0 its own way: trim
 * stops, validUtf8 substitutes, equalFold compares raw bytes. lastLines builds on trim and
 * splitLines.
 */
#include "core/text.h"

#include <cstdint>

namespace krv {
namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the bytes there are not valid UTF-8.
size_t decode(std::string_view s, size_t i, char32_t& cp) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    if (c < 0x80) { cp = c; return 1; }
    size_t len;
    // Smallest code point that needs this length; a lower result is an overlong form, such as C0
    // 80 for zero, and is rejected below.
    char32_t min;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
    else return 0;
    // Checked before the loop, which would otherwise read past the end on a cut sequence.
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool isSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Maps a capital to its small letter and leaves the rest alone. In the paired ranges the capital
// is the even or the odd code point depending on the block, hence the separate parity tests.
char32_t fold(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0x80) return c;
    // U+00D7 is the multiplication sign, which sits among the capitals without being a letter.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    if (c >= 0x100 && c <= 0x137 && c % 2 == 0 && c != 0x130) return c + 1;
    if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return c + 1;
    if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return c + 1;
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E && c % 2 == 1) return c + 1;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

}  // namespace

std::string trim(std::string_view s) {
    size_t start = 0;
    while (start < s.size()) {
        char32_t cp;
        size_t n = decode(s, start, cp);
        if (n == 0 || !isSpace(cp)) break;
        start += n;
    }
    size_t end = s.size();
    while (end > start) {
        // Step back to the start of the last sequence and see whether it is white space.
        size_t k = end - 1;
        while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && end - k < 4) --k;
        char32_t cp;
        size_t n = decode(s, k, cp);
        // The length must reach exactly to end. With a space followed by a stray 80 byte, k lands
        // on the space but n is 1, not 2, so trimming stops and both bytes stay.
        if (n != end - k || !isSpace(cp)) break;
        end = k;
    }
    return std::string(s.substr(start, end - start));
}

std::string validUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        size_t n = decode(s, i, cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Moves on by one byte only, so a valid character right after a bad byte survives; a
            // cut E2 82 gives two replacement characters.
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool equalFold(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t ca, cb;
        size_t na = decode(a, i, ca), nb = decode(b, j, cb);
        if (na == 0 || nb == 0) {
            // Invalid bytes compare as themselves.
            if (a[i] != b[j]) return false;
            // One byte on each side, even if the other side holds a valid sequence here.
            ++i, ++j;
            continue;
        }
        if (fold(ca) != fold(cb)) return false;
        i += na, j += nb;
    }
    // Both must be used up, otherwise a prefix would count as equal.
    return i == a.size() && j == b.size();
}

// The pieces are views into the caller's text, which must outlive them.
std::vector<std::string_view> splitLines(std::string_view s) {
    std::vector<std::string_view> lines;
    for (size_t start = 0;;) {
        const size_t end = s.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(s.substr(start));
            return lines;
        }
        lines.push_back(s.substr(start, end - start));
        start = end + 1;
    }
}

std::string hexLower(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string h;
    h.reserve(bytes.size() * 2);
    // unsigned char matters: a negative char would index outside digits.
    for (const unsigned char c : bytes) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

std::string lastLines(const std::string& s, size_t n) {
    // Held in a named local because lines points into it.
    const std::string t = trim(s);
    if (t.empty()) return {};
    const auto lines = splitLines(t);
    std::string out;
    // The comparison avoids an unsigned wrap when there are fewer than n lines.
    for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // Windows tools end their lines with CRLF; the carriage return is not part of the text.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Tests the output, not the index, so empty lines at the start of the range add no
        // separator: the last two lines of "a\n\nb" give "b".
        if (!out.empty()) out += " / ";
        out += line;
    }
    return out;
}

}  // namespace krv
