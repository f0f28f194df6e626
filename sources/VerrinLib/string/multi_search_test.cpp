/*
 * Exercises the pattern search through its public calls: order and uniqueness of hits, ownership
 * of the returned views, removal, refusal of wide units, and copying. Two helpers keep the cases
 * short, one building a search from a list and the other turning the found views into comparable
 * strings. Since trie and pattern set are updated side by side, several tests search again after a
 * change or a refused change.
 */
#include "sources/VerrinLib/string/multi_search.h"

#include <gtest/gtest.h>

#include <vector>

#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::MultiSearch;
using Verrin::StringView;
using V = std::vector<std::u16string>;

V found(const MultiSearch& search, const char16_t* text) {
    V out;
    // Copies the units out, so the result stays valid when the search was a temporary.
    for (StringView v : search.findAll(StringView(text))) out.push_back(units(v));
    return out;
}

MultiSearch of(std::initializer_list<const char16_t*> patterns) {
    MultiSearch search;
    for (const char16_t* p : patterns) EXPECT_TRUE(search.add(StringView(p)));
    return search;
}

TEST(MultiSearch, FindAll) {
    const MultiSearch search = of({u"he", u"she", u"his", u"hers"});
    // "she" starts at 1 while "he" and "hers" both start at 2, so order follows the start and then
    // the length. "his" does not occur.
    EXPECT_EQ(found(search, u"ushers"), (V{u"she", u"he", u"hers"}));
    EXPECT_TRUE(search.containsAny(StringView(u"ushers")));
    EXPECT_FALSE(search.containsAny(StringView(u"xyz")));
    // Two occurrences are reported once.
    EXPECT_EQ(found(of({u"ab"}), u"abab"), V{u"ab"});
    EXPECT_EQ(found(of({u"ab", u"a"}), u"ab"), (V{u"a", u"ab"}));
    // A unit outside the trie's range ends the walks that reach it, but later starts still match.
    EXPECT_EQ(found(of({u"ab"}), u"\u00e9-ab"), V{u"ab"});
    EXPECT_EQ(found(search, u""), V{});
}

TEST(MultiSearch, ViewsPointIntoThePatterns) {
    const MultiSearch search = of({u"ab"});
    const std::u16string text = u"xab";
    const auto result = search.findAll(StringView(text.data(), 3));
    ASSERT_EQ(result.size(), 1);
    // The view must lie outside the searched text, since it refers to the stored pattern.
    EXPECT_FALSE(result[0].data() >= text.data() && result[0].data() < text.data() + 3);
}

TEST(MultiSearch, RemoveAndEmptyPattern) {
    MultiSearch search = of({u"ab", u"abc", u""});
    EXPECT_FALSE(search.containsAny(StringView(u"zz")));  // the empty pattern is never found
    search.remove(StringView(u"ab"));
    // "ab" is still a path in the trie, as the prefix of "abc", but no longer ends a pattern.
    EXPECT_FALSE(search.containsAny(StringView(u"ab")));
    EXPECT_EQ(found(search, u"abc"), V{u"abc"});
    // Removing an unknown pattern, or one with a unit beyond the trie's range, must leave the rest
    // intact.
    search.remove(StringView(u"never"));
    search.remove(StringView(u"a\u0100"));
    EXPECT_EQ(found(search, u"abc"), V{u"abc"});
}

// The trie has one child per 7-bit unit: a wider unit cannot be registered, and refusing it
// leaves set and trie as they were.
TEST(MultiSearch, RejectsUnitsAbove127) {
    MultiSearch search = of({u"ab"});
    // The bad unit comes first in one pattern and last in the others, so a refusal after a valid
    // prefix is covered too.
    for (const char16_t* bad : {u"a\u0080", u"\u00e9", u"x\uffff"}) EXPECT_FALSE(search.add(StringView(bad)));
    EXPECT_EQ(found(search, u"a\u0080 \u00e9 x\uffff ab"), V{u"ab"});
    // Copying adds the stored patterns again, which would expose a refused one left in the set.
    const MultiSearch copy(search);
    EXPECT_EQ(found(copy, u"a\u0080 \u00e9 ab"), V{u"ab"});
}

TEST(MultiSearch, CopiesAreIndependent) {
    MultiSearch search = of({u"cat", u"dog"});
    MultiSearch copy(search);
    // Changing the source after the copy shows that no trie nodes are shared.
    search.remove(StringView(u"cat"));
    EXPECT_EQ(found(copy, u"catdog"), (V{u"cat", u"dog"}));
    EXPECT_EQ(found(search, u"catdog"), V{u"dog"});
    MultiSearch assigned = of({u"x"});
    // Assignment must discard the old pattern "x" as well as take the new ones.
    assigned = copy;
    copy.add(StringView(u"bird"));
    EXPECT_EQ(found(assigned, u"x catbird"), V{u"cat"});
    // Self-assignment must not clear the patterns it is about to read.
    assigned = assigned;
    EXPECT_EQ(found(assigned, u"cat"), V{u"cat"});
}

}  // namespace
