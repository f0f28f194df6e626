#include "sources/VerrinLib/string/string.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::Optional;
using Verrin::String;
using Verrin::StringView;

TEST(String, EmptyStringsHandOutTheSharedEmptyText) {
    const String none;
    const String fromEmpty(u"");
    for (const String* s : {&none, &fromEmpty}) {
        EXPECT_EQ(s->length(), 0);
        EXPECT_EQ(s->capacity(), 0);
        ASSERT_NE(s->text(), nullptr);
        EXPECT_EQ(s->text()[0], 0);
        EXPECT_EQ(s->text(), Verrin::Detail::sharedEmptyText());
        EXPECT_EQ(s->view().data(), Verrin::Detail::sharedEmptyText());
    }
    EXPECT_EQ(String(static_cast<const char16_t*>(nullptr)).length(), 0);
    EXPECT_EQ(String(u'x', -3).length(), 0);
    EXPECT_EQ(String::fromAscii(nullptr).length(), 0);
}

TEST(String, AppendingOneUnitAtATimeGrowsByHalf) {
    String s;
    std::vector<int> capacities;
    for (char16_t c : std::u16string(u"abcd")) {
        s << c;
        capacities.push_back(s.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{2, 3, 4, 6}));
    EXPECT_EQ(units(s), u"abcd");
    EXPECT_EQ(s.text()[4], 0);
}

TEST(String, BuiltInOneGoIsExact) {
    EXPECT_EQ(String(StringView(u"hello")).capacity(), 6);
    EXPECT_EQ((StringView(u"ab") + StringView(u"cde")).capacity(), 6);
    const String copy(String(u"abc"));
    EXPECT_EQ(copy.capacity(), 4);
    EXPECT_EQ(String::fromAscii("abc").capacity(), 4);
    EXPECT_EQ(String::fromUtf8("a\xc3\xa9", '?').capacity(), 3);
}

TEST(String, ValidatingEntryPointsOnALoneSurrogate) {
    const char16_t input[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(units(String::fromUtf16(input, '?')), u"a?b");
    EXPECT_EQ(units(String::fromUtf16(input, 0)), u"ab");
    EXPECT_EQ(units(String(input)), u"ab");
    EXPECT_EQ(units(String(StringView(input))), std::u16string(input));  // views are copied as they are
}

TEST(String, WideTextOfThePlatformIsConvertedAtTheBoundary) {
    const std::wstring wide = L"a\u00e9\U0001F600";
    const String s(wide);
    EXPECT_EQ(units(s), u"a\u00e9\U0001F600");
    EXPECT_EQ(s.toWString(), wide);
    std::wostringstream out;
    out << s;
    EXPECT_EQ(out.str(), wide);
    std::wistringstream in(L"  word next");
    String read;
    in >> read;
    EXPECT_EQ(units(read), u"word");
}

TEST(String, NarrowStreamsWriteUtf8AndReadAscii) {
    std::ostringstream out;
    out << String(u"caf\u00e9");
    EXPECT_EQ(out.str(), "caf\xc3\xa9");
    std::istringstream in("one two");
    String read;
    in >> read;
    EXPECT_EQ(units(read), u"one");
}

TEST(String, StreamOutputStopsAtTheFirstZeroUnit) {
    const char16_t text[] = {u'a', u'b', 0, u'c'};
    const String s(StringView(text, 4));
    EXPECT_EQ(s.length(), 4);
    std::ostringstream narrow;
    narrow << s;
    EXPECT_EQ(narrow.str(), "ab");
    std::wostringstream wide;
    wide << s;
    EXPECT_EQ(wide.str(), L"ab");
}

struct EditCase {
    const char16_t* text;
    int start;
    Optional<int> count;
    const char16_t* expected;
};

TEST(String, EraseCases) {
    const EditCase cases[] = {
        {u"abcdef", 2, {}, u"ab"},
        {u"abcdef", 10, 1, u"abcdef"},
        {u"abcdef", 0, {}, u""},
        {u"abcdef", 1, 2, u"adef"},
        {u"abcdef", 4, 100, u"abcd"},
        {u"abcdef", 1, 0, u"abcdef"},
        // Outside positions and negative counts are clamped, never copied.
        {u"abcdef", -3, 2, u"cdef"},
        {u"abcdef", 2, -5, u"abcdef"},
        {u"abcdef", -1, {}, u""},
        {u"", 0, {}, u""},
    };
    for (const EditCase& c : cases) {
        String s(c.text);
        s.erase(c.start, c.count);
        EXPECT_EQ(units(s), c.expected) << "erase(" << c.start << ") of " << String(c.text);
        if (s.length() > 0) {
            EXPECT_EQ(s.text()[s.length()], 0);
        }
    }
}

struct ReplaceCase {
    const char16_t* text;
    const char16_t* with;
    int start;
    int end;
    const char16_t* replaced;
    const char16_t* withReplacement;
};

TEST(String, ReplaceAndGetWithReplacementCases) {
    const ReplaceCase cases[] = {
        {u"abc", u"XY", 1, 2, u"aXYc", u"aXYc"},
        {u"abc", u"-", 1, 10, u"a-", u"a-"},
        {u"abc", u"Z", 1, 2, u"aZc", u"aZc"},
        {u"abcdef", u"", 1, 5, u"af", u"af"},
        {u"abc", u"tail", 3, 3, u"abctail", u"abctail"},
        {u"abc", u"", 0, 3, u"", u""},
        // Negative and reversed ranges are clamped to the text.
        {u"abc", u"X", -2, 1, u"Xbc", u"Xbc"},
        {u"abc", u"X", 2, 1, u"abXc", u"abXc"},
        {u"abc", u"X", -5, -2, u"Xabc", u"Xabc"},
        {u"abc", u"X", 7, 9, u"abcX", u"abcX"},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << String(c.text) << " [" << c.start << ", " << c.end << ") by " << String(c.with));
        const String original(c.text);
        EXPECT_EQ(units(original.getWithReplacement(StringView(c.with), c.start, c.end)), c.withReplacement);
        String s(original);
        s.replace(StringView(c.with), c.start, c.end);
        EXPECT_EQ(units(s), c.replaced);
    }
}

TEST(String, ReplaceWithItsOwnText) {
    String s(u"abcd");
    s.replace(s.view().sub(0, 3), 3, 4);
    EXPECT_EQ(units(s), u"abcabc");
    s << s;
    EXPECT_EQ(units(s), u"abcabcabcabc");
    s = s.view().sub(3, 3);
    EXPECT_EQ(units(s), u"abc");
}

TEST(String, ReplaceAllCases) {
    const struct {
        const char16_t* text;
        const char16_t* needle;
        const char16_t* with;
        int count;
        const char16_t* result;
    } cases[] = {
        {u"aaaa", u"aa", u"b", 2, u"bb"}, {u"aaa", u"aa", u"b", 1, u"ba"},  {u"axa", u"x", u"x", 0, u"axa"},
        {u"abc", u"", u"z", 0, u"abc"},   {u"a.b.c", u".", u"", 2, u"abc"}, {u"abc", u"q", u"z", 0, u"abc"},
        {u"aa", u"a", u"aa", 2, u"aaaa"},
    };
    for (const auto& c : cases) {
        String s(c.text);
        const int capacity = s.capacity();
        EXPECT_EQ(s.replaceAll(StringView(c.needle), StringView(c.with)), c.count) << String(c.text);
        EXPECT_EQ(units(s), c.result);
        if (c.count == 0) {
            EXPECT_EQ(s.capacity(), capacity);
        }
    }
}

TEST(String, IdentifierFilenameCaseAndReverse) {
    const struct {
        const char16_t* text;
        void (String::*edit)();
        const char16_t* result;
    } cases[] = {
        {u"a-b c", &String::toIdentifier, u"a_b_c"},
        {u"", &String::toIdentifier, u"BLANK"},
        {u"a_9Z", &String::toIdentifier, u"a_9Z"},
        {u"a/b:c?.txt", &String::toFilename, u"abc.txt"},
        {u"\t\n\r/\\?%*:|\"<>ok", &String::toFilename, u"ok"},
        {u"MiXeD 1", &String::toLowerCase, u"mixed 1"},
        {u"MiXeD 1", &String::toUpperCase, u"MIXED 1"},
        {u"abc", &String::reverse, u"cba"},
    };
    for (const auto& c : cases) {
        String s(c.text);
        (s.*c.edit)();
        EXPECT_EQ(units(s), c.result) << String(c.text);
    }
}

TEST(String, MoveAssignmentSwapsTheTexts) {
    String a(u"first"), b(u"second");
    a = std::move(b);
    EXPECT_EQ(units(a), u"second");
    EXPECT_EQ(units(b), u"first");
    String c(std::move(a));
    EXPECT_EQ(a.capacity(), 0);
    EXPECT_EQ(units(c), u"second");
}

TEST(String, ConcatenationAndComparison) {
    String s = String(u"ab") + StringView(u"cd") + "ef";
    s << "gh" << String(u"ij");
    EXPECT_EQ(units(s), u"abcdefghij");
    EXPECT_TRUE(s == u"abcdefghij");
    EXPECT_TRUE(StringView(u"abc") == String(u"abc"));
    EXPECT_TRUE(String(u"abc") < String(u"abd"));
    EXPECT_TRUE(String(u"ab") < StringView(u"abc"));
    EXPECT_TRUE((StringView(u"\xFFFF") <=> String(u"a")) == std::strong_ordering::greater);
}

TEST(String, ReserveKeepsTextAndWritesTheTerminator) {
    String s(u"abc");
    s.reserve(10);
    EXPECT_EQ(s.capacity(), 11);
    EXPECT_EQ(units(s), u"abc");
    s.clear();
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.capacity(), 11);
    s.dealloc();
    EXPECT_EQ(s.capacity(), 0);
}

}  // namespace
