#include "sources/VerrinLib/string/string_utils.h"

#include <gtest/gtest.h>

#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::messageOf;
using kestrix::testing::units;
using Verrin::EllipsisPosition;
using Verrin::String;
using Verrin::StringView;
namespace Str = Verrin::Str;

TEST(StringUtils, Ellipsize) {
    struct Case {
        const char16_t* text;
        int maxLength;
        EllipsisPosition position;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"abcdefghij", 7, EllipsisPosition::End, u"abcd..."},
        {u"abcdefghij", 7, EllipsisPosition::Middle, u"ab...ij"},
        {u"abcdefghij", 8, EllipsisPosition::Middle, u"ab...hij"},
        {u"abcdefghij", 10, EllipsisPosition::Middle, u"abcdefghij"},
        {u"abcdefghij", 99, EllipsisPosition::End, u"abcdefghij"},
        {u"abcdefghij", 3, EllipsisPosition::End, u"..."},
        {u"abcdefghij", 3, EllipsisPosition::Middle, u"..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(units(Str::ellipsize(String(c.text), c.maxLength, c.position)), c.expected)
            << int(c.position) << " " << c.maxLength;
    EXPECT_EQ(messageOf([] { Str::ellipsize(String(u"abcdef"), 4, EllipsisPosition(7)); }),
              u"VERRIN_STOP @ sources/VerrinLib/string/StringUtils(328)");
}

// Below three units there is no room for text: never longer than asked, never a negative copy.
TEST(StringUtils, EllipsizeBelowEllipsisLength) {
    struct Case {
        int maxLength;
        const char16_t* expected;
    };
    const Case cases[] = {{2, u".."}, {1, u"."}, {0, u""}, {-5, u""}};
    for (const Case& c : cases)
        for (EllipsisPosition position : {EllipsisPosition::End, EllipsisPosition::Middle})
            EXPECT_EQ(units(Str::ellipsize(String(u"abcdefghij"), c.maxLength, position)), c.expected)
                << c.maxLength << " " << int(position);
    EXPECT_EQ(units(Str::ellipsize(String(u"ab"), 2, EllipsisPosition::End)), u"ab");
}

TEST(StringUtils, Escapes) {
    EXPECT_EQ(units(Str::escapeFilename(String(u"."))), u"_");
    EXPECT_EQ(units(Str::escapeFilename(String(u".."))), u"__");
    EXPECT_EQ(units(Str::escapeFilename(String(u"..."))), u"...");
    EXPECT_EQ(units(Str::escapeFilename(String(u"a:b/c"))), u"a_b_c");
    EXPECT_EQ(units(Str::escapeFilename(String(u"*\"/\\[]:;|=,\n<>x"))), u"______________x");
    EXPECT_EQ(units(Str::escapeXmlCharacters(String(u"a<b & 'c'"))), u"a&lt;b &amp; &apos;c&apos;");
    EXPECT_EQ(units(Str::escapeXmlCharacters(String(u"\"x>"))), u"&quot;x&gt;");
}

TEST(StringUtils, CaseStyling) {
    EXPECT_EQ(units(Str::camelCaseToTitleCase(StringView(u"myCamelCase"))), u"My Camel Case");
    EXPECT_EQ(units(Str::camelCaseToTitleCase(StringView(u"URL"))), u"U R L");
    EXPECT_EQ(units(Str::camelCaseToTitleCase(StringView())), u"");
    EXPECT_EQ(units(Str::camelCaseToTitleCase(StringView(u"a\u0100\u00c9"))), u"A\u0100\u00c9");
    EXPECT_EQ(units(Str::toTitleCase(String(u"hello big world"))), u"Hello Big World");
    EXPECT_EQ(units(Str::toTitleCase(String(u"hELLO"))), u"HELLO");
    EXPECT_EQ(Str::toLower(u'Q'), u'q');
    EXPECT_EQ(Str::toUpper(u'q'), u'Q');
}

TEST(StringUtils, SurroundWithCharacter) {
    EXPECT_EQ(units(Str::surroundWithCharacter(String(u"ab"), '*', 7)), u"**ab***");
    EXPECT_EQ(units(Str::surroundWithCharacter(String(u"ab"), '*', 2)), u"ab");
    EXPECT_EQ(units(Str::surroundWithCharacter(String(u"ab"), '*', -3)), u"ab");
    EXPECT_EQ(units(Str::surroundWithCharacter(String(u""), '\xE9', 1)), std::u16string(1, char16_t(0xFFE9)));
}

TEST(StringUtils, SplitStringWithSubParts) {
    static const std::pair<char16_t, char16_t> brackets[] = {
        {u'(', u')'}, {u'{', u'}'}, {u'[', u']'}, {u'<', u'>'}};
    static const char16_t quotes[] = {u'\'', u'"'};
    const auto split = [](const char16_t* text) {
        std::vector<std::u16string> out;
        for (const String& part : Str::splitStringWithSubParts(String(text), u',', brackets, quotes))
            out.push_back(units(part));
        return out;
    };
    using V = std::vector<std::u16string>;
    EXPECT_EQ(split(u"a, f(b, c), 'x,y', v<int, int>, a < b, c"),
              (V{u"a", u"f(b, c)", u"'x,y'", u"v<int, int>", u"a < b", u"c"}));
    EXPECT_EQ(split(u"a,"), (V{u"a", u""}));
    EXPECT_EQ(split(u"'a\\',b'"), (V{u"'a\\',b'"}));
    EXPECT_EQ(split(u"'a\\\\',b"), (V{u"'a\\\\'", u"b"}));  // an escaped backslash escapes nothing
    EXPECT_EQ(split(u"f(a]), b"), (V{u"f(a])", u"b"}));     // a stray closer is plain text
    EXPECT_EQ(split(u"a << b, c"), (V{u"a << b", u"c"}));   // a shift is no bracket
    EXPECT_EQ(split(u""), V{});
}

TEST(StringUtils, StartsWith) {
    const struct {
        const char16_t *text, *prefix;
        bool expected;
    } cases[] = {
        {u"--frames", u"--", true}, {u"--", u"--", true},    {u"-", u"--", false},
        {u"abc", u"", true},        {u"", u"", true},        {u"", u"a", false},
        {u"abc", u"ABC", false},    {u"abc", u"abd", false}, {u"ab\u00e9x", u"ab\u00e9", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Str::startsWith(StringView(c.text), StringView(c.prefix)), c.expected)
            << units(StringView(c.text)).size() << " / " << units(StringView(c.prefix)).size();
    // A view into a longer text compares only its own units.
    EXPECT_FALSE(Str::startsWith(StringView(u"abcdef").sub(0, 2), StringView(u"abc")));
}

TEST(StringUtils, MatchWildcard) {
    for (const char16_t* pattern : {u"a*c", u"a?c", u"*", u"abc", u"**c", u"a*"})
        EXPECT_TRUE(Str::matchWildcard(StringView(u"abc"), StringView(pattern)))
            << units(StringView(pattern)).size();
    for (const char16_t* pattern : {u"a*b", u"??", u"ABC", u"", u"abcd", u"?abc"})
        EXPECT_FALSE(Str::matchWildcard(StringView(u"abc"), StringView(pattern)));
    EXPECT_TRUE(Str::matchWildcard(StringView(), StringView(u"*")));
    EXPECT_TRUE(Str::matchWildcard(StringView(), StringView()));
    EXPECT_FALSE(Str::matchWildcard(StringView(), StringView(u"?")));
}

TEST(StringUtils, LevenshteinDistance) {
    EXPECT_EQ(Str::levenshteinDistance(String(u"flaw"), String(u"lawn")), 2);
    EXPECT_EQ(Str::levenshteinDistance(String(), String(u"abc")), 3);
    EXPECT_EQ(Str::levenshteinDistance(String(u"abc"), String()), 3);
    EXPECT_EQ(Str::levenshteinDistance(String(u"abc"), String(u"ABC")), 3);
    EXPECT_EQ(Str::levenshteinDistance(String(u"kitten"), String(u"sitting")), 3);
}

TEST(StringUtils, ExportStrings) {
    EXPECT_EQ(units(Str::getExportString(String(u"plain"))), u"plain");
    EXPECT_EQ(units(Str::getExportString(String(u"a b"))), u"\"a b\"");
    EXPECT_EQ(units(Str::getExportString(String(u"a\\b"))), u"a\\b");
    EXPECT_EQ(units(Str::getExportString(String(u"a\t\"\\"))), u"\"a\t\\\"\\\\\"");
    const String texts[] = {String(u"x"), String(u"y z")};
    EXPECT_EQ(units(Str::getExportStringArray(texts)), u"\"x\", \"y z\"");
    EXPECT_EQ(units(Str::getExportStringArray({})), u"");
    EXPECT_EQ(messageOf([] { Str::throwReadExportedStringException(String(u"bad")); }), u"bad");
    EXPECT_EQ(messageOf([] { Verrin::Detail::throwUnexpected(String(u"odd")); }), u"odd");
}

}  // namespace
