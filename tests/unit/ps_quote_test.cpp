#include <gtest/gtest.h>

#include "integration/ps_quote.h"

using namespace krv;

TEST(PsQuote, DoublesEveryKindOfSingleQuote) {
    struct Case {
        const char* name;
        const char* in;
        const char* want;
    } cases[] = {
        {"plain", "C:\\Apps\\KRV Stage Forge", "'C:\\Apps\\KRV Stage Forge'"},
        {"empty", "", "''"},
        {"apostrophe", "D:\\Jeux d'hiver", "'D:\\Jeux d''hiver'"},
        {"right quote U+2019", "D:\\Jeux d\xE2\x80\x99hiver", "'D:\\Jeux d\xE2\x80\x99\xE2\x80\x99hiver'"},
        {"left quote U+2018", "a\xE2\x80\x98" "b", "'a\xE2\x80\x98\xE2\x80\x98" "b'"},
        {"low quote U+201A", "a\xE2\x80\x9A" "b", "'a\xE2\x80\x9A\xE2\x80\x9A" "b'"},
        {"reversed quote U+201B", "a\xE2\x80\x9B" "b", "'a\xE2\x80\x9B\xE2\x80\x9B" "b'"},
        {"quotes at both ends", "'x\xE2\x80\x99", "'''x\xE2\x80\x99\xE2\x80\x99'"},
        {"run of quotes", "''", "''''''"},
        // Neighbours of the quote characters are ordinary text.
        {"double quotes U+201C/D and en dash", "\xE2\x80\x9C" "a\xE2\x80\x9D\xE2\x80\x93", "'\xE2\x80\x9C" "a\xE2\x80\x9D\xE2\x80\x93'"},
        {"truncated UTF-8 at the end", "a\xE2\x80", "'a\xE2\x80'"},
        {"wildcards, backtick, dollar stay", "[a]*?`$x", "'[a]*?`$x'"},
        {"accents", "C:\\Users\\Zo\xC3\xA9", "'C:\\Users\\Zo\xC3\xA9'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(psQuote(c.in), c.want);
    }
}
