/*
 * Exercises the containers and small value types on their own, one type or a few per test. The
 * main concerns are how capacity grows, when memory is allocated, what a moved-from container
 * looks like, and how sorted containers treat duplicate keys and lookups. Strings serve as
 * elements where real copies and moves matter, with lengths or texts that reveal a misplaced
 * element.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/common/linear_iterator.h"
#include "sources/VerrinLib/common/noncopyable.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/range.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/common/static_array.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::Stack;
using Verrin::String;
using Verrin::StringView;

TEST(Stack, GrowsByHalfItsCapacity) {
    Stack<int> s;
    EXPECT_EQ(s.size(), 0);
    EXPECT_EQ(s.capacity(), 0);
    EXPECT_EQ(s.data(), nullptr);
    std::vector<int> capacities;
    for (int i = 0; i < 6; ++i) {
        s.add(i);
        capacities.push_back(s.capacity());
    }
    // Growth adds half the capacity, rounded down, but at least one: 1 to 2, 2 to 3, 3 to 4, then
    // 4 + 2 = 6. The sixth element still fits, so 6 appears twice.
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 3, 4, 6, 6}));
    for (int i = 6; i < 10; ++i) s.add(i);
    EXPECT_EQ(s.capacity(), 13);  // ... 6, 9, then 13
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s[i], i);
}

// Records a capacity only when it changes. The strings have lengths 1 to 7, so the last loop shows
// that elements keep their value and place through the moves to larger blocks.
TEST(Stack, CapacitiesOneElementAtATime) {
    Stack<String> s;
    std::vector<int> seen;
    for (int i = 0; i < 7; ++i) {
        const int before = s.capacity();
        s.add(String(u'x', i + 1));
        if (s.capacity() != before) seen.push_back(s.capacity());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 6, 9}));
    for (int i = 0; i < 7; ++i) EXPECT_EQ(s[i].length(), i + 1);
}

TEST(Stack, HybridKeepsFourInlineAndMovesToSixOnTheHeapAtTheFifth) {
    // With the argument 5 there is room for four inline elements. Before the first add the stack
    // still reports null data and capacity 0, although the inline room exists.
    Stack<String, Verrin::HybridAllocator<String, 5>> s;
    EXPECT_EQ(s.data(), nullptr);
    EXPECT_EQ(s.capacity(), 0);
    // The count must stay the same over the four adds, which is why empty strings are added: a
    // string with text could allocate by itself and spoil the comparison.
    const int64_t allocationsBefore = Verrin::getVerrinMemoryStats().allocationCount;
    for (int i = 0; i < 4; ++i) {
        s.add(String());
        EXPECT_TRUE(s.isInline());
    }
    EXPECT_EQ(Verrin::getVerrinMemoryStats().allocationCount, allocationsBefore);
    EXPECT_EQ(s.capacity(), 4);
    s.add(String(u"fifth"));
    EXPECT_FALSE(s.isInline());
    // The usual growth applies to the inline capacity as well: 4 + 2 = 6.
    EXPECT_EQ(s.capacity(), 6);
    EXPECT_EQ(units(s[4]), u"fifth");

    // Moving an inline stack moves its elements.
    Stack<String, Verrin::HybridAllocator<String, 5>> small;
    small.add(String(u"a"));
    small.add(String(u"b"));
    // Inline elements lie inside the object, so there is no block to hand over. They are moved one
    // by one, and the source ends up with size 0.
    Stack<String, Verrin::HybridAllocator<String, 5>> moved(std::move(small));
    EXPECT_TRUE(moved.isInline());
    EXPECT_EQ(moved.size(), 2);
    EXPECT_EQ(units(moved[1]), u"b");
    EXPECT_EQ(small.size(), 0);
}

TEST(Stack, InsertRemoveAndCopies) {
    Stack<String> s{String(u"a"), String(u"c")};
    s.insert(1, String(u"b"));
    s.insert(0, String(u"0"));
    // Index 4 equals the size at this point, so inserting at the end is allowed. The steps give
    // abc, 0abc and 0abcd.
    s.insert(4, String(u"d"));
    std::u16string joined;
    for (const String& t : s) joined += units(t);
    EXPECT_EQ(joined, u"0abcd");
    s.removeAt(0);
    // The copy owns its elements: clearing the source below leaves its four strings intact.
    // Clearing drops the elements but keeps the block for reuse.
    Stack<String> copy(s);
    s.clear();
    EXPECT_EQ(s.size(), 0);
    EXPECT_GT(s.capacity(), 0);
    ASSERT_EQ(copy.size(), 4);
    EXPECT_EQ(units(copy[0]), u"a");
    copy.add(copy[0]);  // an element of the stack itself, while it grows
    EXPECT_EQ(units(copy.last()), u"a");
}

TEST(Array, FixedCountAndNoBlockBelowOne) {
    Verrin::Array<int> none(0);
    EXPECT_EQ(none.data(), nullptr);
    Verrin::Array<int> three(3, 7);
    EXPECT_EQ(three.size(), 3);
    EXPECT_EQ(three.capacity(), 3);
    EXPECT_EQ(three[2], 7);
    Verrin::Array<int> moved(std::move(three));
    EXPECT_EQ(three.data(), nullptr);
    EXPECT_EQ(three.size(), 0);
    // An array starts with exactly the requested capacity, and adding to a full one grows it by
    // half: 3 + 1 = 4.
    moved.add(8);
    EXPECT_EQ(moved.capacity(), 4);
}

TEST(FlatMap, SortedInsertionLookupAndErase) {
    Verrin::FlatMap<int, String> map;
    for (int k : {5, 1, 3, 9, 7}) EXPECT_TRUE(map.insert(k, String(u'x', k)).second);
    // Inserting an existing key reports false and keeps the old value, so the length stays 3 and
    // does not become the 5 of "other".
    EXPECT_FALSE(map.insert(3, String(u"other")).second);
    EXPECT_EQ(map.findValue(3)->length(), 3);
    std::vector<int> keys;
    for (const auto& [k, v] : map) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<int>{1, 3, 5, 7, 9}));
    // Finds the first key not less than the one asked for: 5 for the absent 4, and end() for 10,
    // which is beyond the largest key.
    EXPECT_EQ(map.lowerBound(4)->first, 5);
    EXPECT_EQ(map.lowerBound(10), map.end());
    EXPECT_EQ(map[4].length(), 0);  // inserted with a default value
    EXPECT_EQ(map.size(), 6);
    // The result tells whether the key was there, so erasing it twice gives true and then false.
    EXPECT_TRUE(map.erase(1));
    EXPECT_FALSE(map.erase(1));
    EXPECT_EQ(map.begin()->first, 3);
    map.shrinkToFit();
    EXPECT_EQ(map.capacity(), map.size());
}

TEST(FlatSet, StringKeysAreSearchedByView) {
    Verrin::FlatSet<String> set;
    // The second "apple" is dropped as a duplicate, and the rest is kept sorted as apple, fig,
    // pear.
    for (const char16_t* t : {u"pear", u"apple", u"fig", u"apple"}) set.insert(String(t));
    EXPECT_EQ(set.size(), 3);
    EXPECT_EQ(units(set[0]), u"apple");
    const char16_t text[] = u"a fig tree";
    // The view points into the middle of a longer text with no terminator after "fig", so the
    // comparison has to use the view's length. The two-unit view "fi" must not match as a prefix.
    EXPECT_TRUE(set.contains(StringView(text + 2, 3)));
    EXPECT_FALSE(set.contains(StringView(text + 2, 2)));
    const Verrin::FlatSet<String> copy(set);
    EXPECT_EQ(units(*copy.lowerBound(StringView(u"b"))), u"fig");
}

enum class Channel { Red, Green, Blue };
enum class Bit : uint32_t { A = 1, B = 2, C = 4 };

TEST(SmallValues, StaticArrayRangeIteratorViewFlagsAndExpected) {
    // The enumerator's value is the index: Blue is 2 and selects the third element.
    Verrin::StaticArray<int, 3, Channel> rgb{{1, 2, 3}};
    EXPECT_EQ(rgb[Channel::Blue], 3);

    const Verrin::Range<float> r{-1.0f, 2.0f};
    EXPECT_TRUE(r.contains(0.5f));
    EXPECT_FALSE(r.contains(2.5f));
    EXPECT_NEAR(r.size(), 3.0f, 1e-6f);

    int items[] = {4, 5, 6};
    Verrin::LinearIterator<int, long long> it(items);
    EXPECT_EQ(*(it + 2), 6);
    EXPECT_EQ((it + 3) - it, 3);
    // A mutable iterator converts to a const one and keeps its position, so c[1] is the second
    // item.
    Verrin::LinearIterator<const int, long long> c = it;
    EXPECT_EQ(c[1], 5);

    const Verrin::ArrayView<int> view(items);
    EXPECT_EQ(view.size(), 3);
    EXPECT_EQ(Verrin::ArrayView<int>().data(), nullptr);

    Verrin::Flags<Bit> flags = Verrin::Flags<Bit>(Bit::A) | Bit::C;
    EXPECT_TRUE(flags.has(Bit::C));
    EXPECT_FALSE(flags.has(Bit::B));
    // A | C is 1 | 4 = 5; the enumerators are distinct powers of two, so no flag overlaps another.
    EXPECT_EQ(flags.bits(), 5u);

    const Verrin::Expected<uint64_t, String> size(uint64_t(42));
    ASSERT_TRUE(size.hasValue());
    EXPECT_EQ(size.value(), 42u);
    // The wrapper selects the error side, which keeps an error distinct from a value even if both
    // had the same type.
    const Verrin::Expected<uint64_t, String> error(Verrin::makeUnexpected(String(u"no")));
    ASSERT_FALSE(error.hasValue());
    EXPECT_EQ(units(error.error()), u"no");

    // Checked while compiling, so a type that becomes copyable stops the build rather than failing
    // a run.
    static_assert(!std::is_copy_constructible_v<Verrin::Noncopyable>);
    static_assert(!std::is_copy_constructible_v<Verrin::NoncopyableMovable> &&
                  std::is_move_constructible_v<Verrin::NoncopyableMovable>);
}

}  // namespace
