/*
 * Pins down the edge behaviour of the view's operations, mostly with literal inputs whose results
 * can be counted by hand. Searches are also run on generated text and compared with `scan`, a
 * search simple enough to serve as the reference. `parts` runs both forms of explode, checks that
 * they agree and hands one result to the table of cases. The tests share no state, so they can run
 * in any order.
 */
#include "sources/VerrinLib/string/string_view.h"

#include <gtest/gtest.h>

#include <random>

#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using Verrin::nullOptional;
using Verrin::Optional;
using Verrin::String;
using Verrin::StringView;
using Mode = Verrin::StringView::ExplodeMode;
using Trim = Verrin::StringView::Trim;
using kestrix::testing::units;

TEST(StringView, FindBounds) {
    const StringView abc(u"abc");
    // The start is 5 although the text has 3 units: for an empty needle it is returned without
    // clamping.
    EXPECT_EQ(abc.find(StringView(u""), 5), 5);  // an empty needle is found at the start as given
    const StringView text(u"xxabcxxabc");
    EXPECT_EQ(text.find(StringView(u"abc"), 0), 2);
    EXPECT_EQ(text.find(StringView(u"abc"), 3), 7);
    // A match starting before the bound counts even when it reaches past it.
    EXPECT_EQ(text.find(StringView(u"abc"), 0, 3), 2);
    EXPECT_FALSE(text.find(StringView(u"abc"), 0, 2).hasValue());
    // From 8 only two units remain, fewer than the needle has.
    EXPECT_FALSE(text.find(StringView(u"abc"), 8).hasValue());
    EXPECT_FALSE(abc.find(StringView(u"abcd"), 0).hasValue());
    EXPECT_EQ(text.find(StringView(u"abc"), -4), 2);  // a negative start searches from 0

    EXPECT_EQ(text.reverseFind(StringView(u"abc")), 7);
    // Backwards, a match must end at or before the bound.
    EXPECT_EQ(text.reverseFind(StringView(u"abc"), 9, 0), 2);
    // The match at 7 covers units 7 to 9 and so ends exactly at 10, which is allowed; with the
    // bound 9 above, the search falls back to the match at 2.
    EXPECT_EQ(text.reverseFind(StringView(u"abc"), 10, 0), 7);
    // The matches start at 0 and 3, both below the lowest permitted start of 5; with 3 the second
    // one qualifies.
    EXPECT_FALSE(StringView(u"abcabc").reverseFind(StringView(u"abc"), nullOptional, 5).hasValue());
    EXPECT_EQ(StringView(u"abcabc").reverseFind(StringView(u"abc"), nullOptional, 3), 3);
    EXPECT_EQ(abc.reverseFind(StringView(u""), nullOptional, 2), 2);
}

// A plain scan, the reference for the skip tables.
Optional<int> scan(const std::u16string& text, const std::u16string& needle, bool backwards) {
    // The last position where the needle still fits, 192 for 8 units in 200. A longer needle makes
    // it negative, and the loop does not run.
    const int last = static_cast<int>(text.size() - needle.size());
    for (int i = 0; i <= last; ++i) {
        // Mirrors the counter, so that the first hit is the rightmost match when going backwards.
        const int p = backwards ? last - i : i;
        if (text.compare(p, needle.size(), needle) == 0) return p;
    }
    return nullOptional;
}

TEST(StringView, SkipTableSearchAgreesWithAPlainScan) {
    // The fixed seed makes each run produce the same texts, so the round number printed on failure
    // is enough to find the case again.
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        // Few distinct units so that matches happen; some above 127, which shift by one.
        const char16_t alphabet[] = {u'a', u'b', u'c', 0x00E9, 0x4E2D, 0xD83D};
        std::u16string text(200, u'a');
        // Even rounds draw from the first three letters only, odd rounds from all six units.
        for (char16_t& u : text) u = alphabet[random() % (round % 2 ? 6 : 3)];
        const int n = 8 + static_cast<int>(random() % 5);
        // The needle is cut from the text, so it occurs at least once. The start is at most 199 -
        // n, which leaves room for all n units.
        std::u16string needle = text.substr(random() % (200 - n), n);
        // Every fourth round overwrites one unit, which can leave the needle without a match and
        // so exercises the failing search too. The draw may also put the same unit back.
        if (round % 4 == 3) needle[random() % n] = alphabet[random() % 6];
        const StringView view(text.data(), 200);
        const StringView pattern(needle.data(), n);
        EXPECT_EQ(view.find(pattern, 0), scan(text, needle, false)) << round;
        EXPECT_EQ(view.reverseFind(pattern), scan(text, needle, true)) << round;
    }
}

TEST(StringView, CountOccurrencesOverlaps) {
    // Matches start at 0, 1 and 2: the search resumes one unit after a match, not behind it.
    EXPECT_EQ(StringView(u"aaaa").countOccurrences(StringView(u"aa")), 3);
    EXPECT_EQ(StringView(u"abab").countOccurrences(StringView(u"b")), 2);
    EXPECT_EQ(StringView(u"abc").countOccurrences(StringView(u"")), 0);
}

std::vector<std::u16string> parts(StringView text, StringView separator, Mode mode) {
    std::vector<std::u16string> out;
    // The views are copied into strings at once, while the exploded text is still alive.
    for (StringView v : text.explode(separator, mode)) out.push_back(units(v));
    std::vector<std::u16string> copies;
    for (const String& s : text.explodeCopy(separator, mode)) copies.push_back(units(s));
    // A mismatch is recorded without leaving the function, so the caller's comparison still runs.
    EXPECT_EQ(out, copies);
    return out;
}

TEST(StringView, ExplodeKeepsOrSkipsEmptyParts) {
    using P = std::vector<std::u16string>;
    // Each row gives the expected parts for both modes; they differ only where a part is empty, as
    // after the last comma of "a,b,".
    const struct {
        const char16_t* text;
        const char16_t* separator;
        P keep;
        P skip;
    } cases[] = {
        {u"a,b,", u",", {u"a", u"b", u""}, {u"a", u"b"}},
        {u"", u",", {u""}, {}},
        {u",,a", u",", {u"", u"", u"a"}, {u"a"}},
        {u"a--b", u"--", {u"a", u"b"}, {u"a", u"b"}},
        // An empty separator never advances: the whole text is one part.
        {u"abc", u"", {u"abc"}, {u"abc"}},
        {u"", u"", {u""}, {}},
    };
    for (const auto& c : cases) {
        // Adds the row's text to failure messages, since the loop runs all rows through the same
        // two checks.
        SCOPED_TRACE(String(c.text));
        EXPECT_EQ(parts(StringView(c.text), StringView(c.separator), Mode::KeepEmptyParts), c.keep);
        EXPECT_EQ(parts(StringView(c.text), StringView(c.separator), Mode::SkipEmptyParts), c.skip);
    }
    // A named array gives an address to compare with: "y" is unit 2, behind "x" and the comma.
    const char16_t text[] = u"x,y";
    const auto views = StringView(text).explode(StringView(u","), Mode::KeepEmptyParts);
    EXPECT_EQ(views[1].data(), text + 2);  // parts point into the text
}

TEST(StringView, TrimmingSplittingAndQuoting) {
    EXPECT_TRUE(StringView(u"   ").getTrimmed(Trim::Both).empty());
    // When nothing is left, the result is the shared empty text, not a position inside the source.
    EXPECT_EQ(StringView(u"   ").getTrimmed(Trim::Both).data(), Verrin::Detail::sharedEmptyText());
    EXPECT_EQ(units(StringView(u" a ").getTrimmed(Trim::End)), u" a");
    EXPECT_EQ(units(StringView(u" a ").getTrimmed(Trim::Start)), u"a ");
    EXPECT_EQ(units(StringView(u"\v\f\t\r\n a\v\f").getTrimmed(Trim::Both)), u"a");
    // The no-break space is not among the trimmed units.
    EXPECT_EQ(units(StringView(u"\u00a0a\u00a0").getTrimmed(Trim::Both)), u"\u00a0a\u00a0");

    // The unit at the index belongs to neither half, so the "=" disappears.
    const auto [left, right] = StringView(u"a=b").splitAt(1);
    EXPECT_EQ(units(left), u"a");
    EXPECT_EQ(units(right), u"b");
    // An index past the end puts the whole text on the left, a negative one puts it on the right;
    // no unit is dropped in either case.
    EXPECT_EQ(units(StringView(u"ab").splitAt(5).first), u"ab");
    EXPECT_TRUE(StringView(u"ab").splitAt(5).second.empty());
    EXPECT_EQ(units(StringView(u"ab").splitAt(-3).second), u"ab");

    // Quotes inside the text are not escaped.
    EXPECT_EQ(units(StringView(u"say \"hi\"").quoted()), u"\"say \"hi\"\"");
    EXPECT_EQ(units(StringView(u"AbC").getLowerCase()), u"abc");
    EXPECT_EQ(units(StringView(u"AbC").getUpperCase()), u"ABC");
}

TEST(StringView, SetSearches) {
    const StringView ab(u"ab  ");
    EXPECT_EQ(ab.findLastNotOf(StringView(u" "), nullOptional), 1);
    // No unit is in an empty set, so the start position itself is the answer.
    EXPECT_EQ(ab.findFirstNotOf(StringView(u""), 2), 2);
    EXPECT_EQ(ab.findFirstOf(StringView(u"b "), 0), 1);
    EXPECT_EQ(ab.findFirstOf(u' ', -5), 2);
    EXPECT_FALSE(ab.findFirstOf(u'z', 0).hasValue());
    // A backward start past the end begins at the last unit, while -1 leaves nothing to look at.
    EXPECT_EQ(ab.findLastOf(u'a', 10), 0);
    EXPECT_FALSE(ab.findLastOf(u'a', -1).hasValue());
    EXPECT_FALSE(StringView().findLastOf(u'a', nullOptional).hasValue());
    EXPECT_EQ(ab.findLastOf(StringView(u"ab"), 2), 1);
    EXPECT_EQ(ab.findFirstNotOf(u'a', 0), 1);
    EXPECT_EQ(ab.findLastNotOf(u' ', nullOptional), 1);
}

TEST(StringView, CaseInsensitiveOrder) {
    EXPECT_EQ(StringView::compareCi(StringView(u"ABC"), StringView(u"abd")), std::weak_ordering::less);
    EXPECT_EQ(StringView::compareCi(StringView(u"abc"), StringView(u"ABC")), std::weak_ordering::equivalent);
    // Only folding gives this order: by plain unit values 'a' (97) would follow 'A' (65). With the
    // shared units equal, the shorter text comes first.
    EXPECT_EQ(StringView::compareCi(StringView(u"ab"), StringView(u"ABC")), std::weak_ordering::less);
    EXPECT_EQ(StringView::compareCi(StringView(u"b"), StringView(u"A")), std::weak_ordering::greater);
    EXPECT_TRUE(StringView::equalsCi(StringView(u"Hello"), StringView(u"hELLO")));
    EXPECT_FALSE(StringView::equalsCi(StringView(u"Hello"), StringView(u"Hell")));
    EXPECT_TRUE(StringView(u"abc") == u"abc");
    EXPECT_TRUE(StringView() == static_cast<const char16_t*>(nullptr));
}

}  // namespace
