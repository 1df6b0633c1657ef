#pragma once
// A one-line PowerShell script as PowerShell tokenises its single-quoted texts, so tests can check
// what a script makes PowerShell read rather than how our code spelled it.
#include <string>
#include <vector>

namespace krv::test {

// Whether one of PowerShell's four single quotes (' and U+2018, U+2019, U+201A, U+201B) starts at
// i; its length in len.
inline bool quoteAt(const std::string& s, size_t i, size_t& len) {
    const auto last = i + 2 < s.size() ? static_cast<unsigned char>(s[i + 2]) : 0;
    len = s[i] == '\'' ? 1 : s.compare(i, 2, "\xE2\x80") == 0 && last >= 0x98 && last <= 0x9B ? 3 : 0;
    return len > 0;
}

// A one-line script as PowerShell reads it: its code, each single-quoted text in it replaced by
// "#", and those texts. Any single quote opens and ends a text; two in a row inside one stand for
// the second.
struct PsRead {
    std::string code;
    std::vector<std::string> texts;
};
inline PsRead psRead(const std::string& script) {
    PsRead r;
    size_t i = 0, n = 0, m = 0;
    while (i < script.size()) {
        if (!quoteAt(script, i, n)) {
            r.code += script[i++];
            continue;
        }
        std::string text;
        for (i += n;; ) {
            if (i >= script.size()) return {r.code + "<unterminated text>", r.texts};
            if (!quoteAt(script, i, n)) {
                text += script[i++];
            } else if (i + n < script.size() && quoteAt(script, i + n, m)) {
                text.append(script, i + n, m);
                i += n + m;
            } else {
                i += n;
                break;
            }
        }
        r.code += "#";
        r.texts.push_back(text);
    }
    return r;
}

}  // namespace krv::test
