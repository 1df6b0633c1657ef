#include "integration/ps_quote.h"

namespace krv {

namespace {

// Byte length of the PowerShell quote character starting at s[i], 0 when there is none.
// The typographic ones are E2 80 98..9B in UTF-8.
size_t quoteLength(std::string_view s, size_t i) {
    if (s[i] == '\'') return 1;
    if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80) {
        const auto last = static_cast<unsigned char>(s[i + 2]);
        if (last >= 0x98 && last <= 0x9B) return 3;
    }
    return 0;
}

}  // namespace

std::string psQuote(std::string_view text) {
    std::string out = "'";
    for (size_t i = 0; i < text.size();) {
        const size_t n = quoteLength(text, i);
        if (n == 0) {
            out += text[i++];
            continue;
        }
        // Two quotes of the same kind read back as one of them.
        out.append(text.substr(i, n));
        out.append(text.substr(i, n));
        i += n;
    }
    out += '\'';
    return out;
}

}  // namespace krv
