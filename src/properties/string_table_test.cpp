/*
 * Checks the reference counts, index reuse and null handles of the string table through its public
 * interface. Each test declares its table before the handles, so the handles are destroyed first
 * and can still release into it. The expected indices rely on each test starting with an empty
 * table that numbers entries from 0.
 */
#include "src/properties/string_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nebx::InternedString;
using nebx::StringTable;

TEST(StringTable, SameTextSameEntryCounted) {
    StringTable table;
    InternedString a = table.acquire("RendererOptions");
    InternedString b = table.acquire("RendererOptions");
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.index(), 0);
    EXPECT_TRUE(a.valid());
    EXPECT_EQ(table.refCount(0), 2);
    {
        InternedString c = a;
        EXPECT_EQ(table.refCount(0), 3);
    }
    EXPECT_EQ(table.refCount(0), 2);
    EXPECT_STREQ(a.c_str(), "RendererOptions");
    EXPECT_EQ(table.liveCount(), 1);
}

TEST(StringTable, FreedIndicesAreReusedLastFreedFirst) {
    StringTable table;
    InternedString first = table.acquire("first");
    InternedString second = table.acquire("second");
    InternedString other = table.acquire("other");
    EXPECT_EQ(first.index(), 0);
    EXPECT_EQ(second.index(), 1);
    // The free list becomes 0, then 2. It is used from the end, so the next two new names get 2
    // and then 0, and the one after that gets the fresh index 3.
    first.release();
    other.release();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(table.liveCount(), 1);
    InternedString third = table.acquire("third");
    EXPECT_EQ(third.index(), 2);  // "other" was freed last
    InternedString fourth = table.acquire("fourth");
    EXPECT_EQ(fourth.index(), 0);
    InternedString again = table.acquire("first");
    EXPECT_EQ(again.index(), 3);  // a fresh entry, not the stale one
    EXPECT_EQ(table.highestIndex(), 3);
    EXPECT_STREQ(fourth.c_str(), "fourth");
}

TEST(StringTable, ReleasingTheLastHandleDropsTheEntry) {
    StringTable table;
    InternedString a = table.acquire("name");
    a.release();
    EXPECT_EQ(table.findIndex("name"), -1);
    EXPECT_EQ(table.liveCount(), 0);
    InternedString b = table.acquire("name");
    EXPECT_EQ(b.index(), 0);
    EXPECT_EQ(table.refCount(0), 1);
}

TEST(StringTable, AssignmentAndMoveKeepCountsRight) {
    StringTable table;
    InternedString a = table.acquire("a");
    InternedString b = table.acquire("b");
    // This handle held the only reference to "b", so the assignment also removes that entry.
    b = a;
    EXPECT_EQ(table.findIndex("b"), -1);
    EXPECT_EQ(table.refCount(a.index()), 2);
    InternedString c(std::move(b));
    EXPECT_TRUE(b.isNull());  // NOLINT
    EXPECT_EQ(table.refCount(a.index()), 2);
    // Self-assignment must leave the count at 2, one each for a and c.
    c = c;
    EXPECT_EQ(table.refCount(a.index()), 2);
    InternedString none;
    EXPECT_EQ(none.index(), -1);
    // The valid byte is separate from being null: a default handle has no table yet still reports
    // valid.
    EXPECT_TRUE(none.valid());
    EXPECT_STREQ(none.c_str(), "");
    none.release();
}

TEST(StringTable, ManyNamesGrowAndShrinkTheNameMap) {
    StringTable table;
    std::vector<InternedString> handles;
    for (int i = 0; i < 500; ++i) handles.push_back(table.acquire(("name" + std::to_string(i)).c_str()));
    // Even indices are freed in rising order, so 498 is the last one freed and the first to be
    // reused below.
    for (int i = 0; i < 500; i += 2) handles[i].release();
    for (int i = 1; i < 500; i += 2) EXPECT_EQ(table.findIndex(("name" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(table.liveCount(), 250);
    EXPECT_EQ(table.acquire("new").index(), 498);
}
