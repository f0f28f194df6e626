/*
 * Runs wrapText over a table of texts, widths and prefixes and compares the exact output, line
 * breaks included. The rows cover exact fits, overlong words, blank input and kept line feeds.
 */
#include "sources/VerrinLib/text_wrap.h"

#include <gtest/gtest.h>

#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::String;

TEST(TextWrap, Cases) {
    struct Case {
        const char16_t* text;
        int width;
        const char16_t* prefix;
        const char16_t* expected;
    };
    // In the second row "> aaa bbb" is 9 units long at width 7, because the prefix is not counted.
    const Case cases[] = {
        {u"aaa bbb ccc", 7, u"", u"aaa bbb\nccc"},
        {u"aaa bbb ccc", 7, u"> ", u"> aaa bbb\n> ccc"},
        {u"abcdefghijkl", 5, u"- ", u"- abcdefghijkl"},
        {u"abcdefghijkl x", 5, u"", u"abcdefghijkl\nx"},
        {u"a\nb", 80, u"", u"a\nb"},
        {u"a\nb", 80, u"# ", u"# a\n# b"},
        {u"", 10, u"> ", u""},
        {u" \t\r\n ", 10, u"> ", u""},
        {u"  aa   bb  ", 10, u"", u"aa bb"},
        {u"a\r\nb", 80, u"", u"a b"},  // the unit after the word is CR: the break is not kept
        {u"a\n\n\nb", 80, u"", u"a\nb"},
        {u"end\n", 80, u"", u"end\n"},
        {u"aa bb\ncc dd ee", 5, u"", u"aa bb\ncc dd\nee"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(units(Verrin::wrapText(String(c.text), c.width, String(c.prefix))), c.expected)
            << units(String(c.text)).size() << " " << c.width;
    // The overload without a prefix must match the first row.
    EXPECT_EQ(units(Verrin::wrapText(String(u"aaa bbb ccc"), 7)), u"aaa bbb\nccc");
}

}  // namespace
