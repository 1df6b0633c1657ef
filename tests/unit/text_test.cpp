/*
 * Pins down the text helpers at byte level: trimming, repair of invalid UTF-8, comparison without
 * letter case, and shortening of tool output to its last lines. The functions are called directly
 * with literals and share no state. Non-ASCII input is mostly spelt as bytes, so that the exact
 * encoding under test is visible.
 */
#include <gtest/gtest.h>

#include "core/text.h"

using namespace krv;

TEST(Trim, RemovesEveryUnicodeSpaceButNotTheByteOrderMark) {
    struct Case {
        const char* name;
        // Some literals are split in two because a hex escape takes in any hex digits after it:
        // "\xA0" followed directly by "a b" would read the a as part of the escape.
        std::string in, want;
    } cases[] = {
        {"ascii", " \t\r\n\v\fabc \r\n", "abc"},
        {"nel and nbsp", "\xC2\x85\xC2\xA0" "a b" "\xC2\xA0", "a b"},
        {"ogham", "\xE1\x9A\x80x", "x"},
        {"en quad to hair space", "\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\x85", "x"},
        {"line and paragraph separators", "\xE2\x80\xA8x\xE2\x80\xA9", "x"},
        {"narrow nbsp, math space, ideographic", "\xE2\x80\xAF\xE2\x81\x9Fx\xE3\x80\x80", "x"},
        {"bom kept", "\xEF\xBB\xBFx ", "\xEF\xBB\xBFx"},
        {"zero width space kept", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
        {"inner spaces kept", "  C:\\Program Files\\é  ", "C:\\Program Files\\é"},
        {"all space", " \xE3\x80\x80 ", ""},
        {"invalid bytes kept", " \xFF\xFE ", "\xFF\xFE"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trim(c.in), c.want);
    }
}

// One replacement character, EF BF BD, stands for each bad byte and not for each broken sequence:
// the cut-short E2 82 becomes two of them, the three-byte surrogate three.
TEST(ValidUtf8, ReplacesEachBadByte) {
    EXPECT_EQ(validUtf8("Am\xC3\xA9lie"), "Am\xC3\xA9lie");
    EXPECT_EQ(validUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(validUtf8("\xE9t\xE9"), "\xEF\xBF\xBDt\xEF\xBF\xBD");          // Latin-1 é from a tool
    EXPECT_EQ(validUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");            // overlong slash
    EXPECT_EQ(validUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_EQ(validUtf8("\xF0\x9F\x8E\xAE"), "\xF0\x9F\x8E\xAE");            // emoji kept
    EXPECT_EQ(validUtf8("x\xE2\x82"), "x\xEF\xBF\xBD\xEF\xBF\xBD");          // cut short
}

TEST(EqualFold, IgnoresCaseOfLettersOnly) {
    EXPECT_TRUE(equalFold("-SILENT", "-silent"));
    EXPECT_TRUE(equalFold("-FromTemp", "-fromtemp"));
    EXPECT_TRUE(equalFold("C:\\Users\\AM\xC3\x89LIE", "c:\\users\\am\xC3\xA9lie"));
    EXPECT_FALSE(equalFold("-silent", "-silent "));
    EXPECT_FALSE(equalFold("-maj", "-mai"));
    // Accents are not folded: only the case of a letter may differ.
    EXPECT_FALSE(equalFold("e", "\xC3\xA9"));
}

// Outer blanks go before lines are counted, so a final line end adds no empty line. Inner blank
// lines do count: the CRLF row has four lines, and the last three include the empty one, hence the
// two slashes with nothing between them.
TEST(LastLines, KeepsTheLastLinesJoined) {
    struct Case {
        const char* name;
        std::string in;
        size_t n;
        std::string want;
    } cases[] = {
        {"five lines", "a\nb\nc\nd\ne\n", 3, "c / d / e"},
        {"two lines", "  x\ny  \n", 3, "x / y"},
        {"one line", "seul\n", 3, "seul"},
        {"empty", "", 3, ""},
        {"only blanks", " \n\t\n", 3, ""},
        {"inner blank line kept", "a\n\nb", 3, "a /  / b"},
        {"npm error tail", "npm error code E404\nnpm error 404 Not Found\nnpm error 404 'x@1' is not in this registry.\nnpm error A log\n", 3,
         "npm error 404 Not Found / npm error 404 'x@1' is not in this registry. / npm error A log"},
        {"CRLF line ends", "npm error code E404\r\nnpm error 404 Not Found\r\n\r\nnpm error A log\r\n", 3,
         "npm error 404 Not Found /  / npm error A log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lastLines(c.in, c.n), c.want);
    }
}
