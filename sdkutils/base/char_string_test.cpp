/*
 * Checks the reference-counted string and the bounded copy through their public interface. Block
 * pointers and counts tell sharing from copying, and comparisons of the text show that a write
 * through one string leaves its sharers alone. One test measures the allocator's bytes in use
 * around threaded copying, to catch a block that is never freed.
 */
#include "sdkutils/base/char_string.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "sdkutils/base/allocator.h"

using TsUtils::CharString;

TEST(CharString, NullAndEmptyAreTheEmptyString) {
    CharString a;
    CharString b(static_cast<const char*>(nullptr));
    EXPECT_EQ(a.ptr(), nullptr);
    EXPECT_EQ(b.ptr(), nullptr);
    EXPECT_STREQ(a.c_str(), "");
    EXPECT_EQ(a.length(), 0u);
    EXPECT_EQ(a.detach(), nullptr);
}

TEST(CharString, BlocksCarryTheSdkAllocator) {
    CharString s("abc");
    ASSERT_NE(s.block(), nullptr);
    EXPECT_EQ(s.block()->reallocFunction, &vrealloc);
    EXPECT_EQ(s.block()->freeFunction, &vfree);
    EXPECT_EQ(s.refCount(), 1);
}

TEST(CharString, CopiesShareAndDetachCopiesOnWrite) {
    CharString a("hello");
    CharString b = a;
    CharString c;
    c = b;
    EXPECT_EQ(a.block(), c.block());
    EXPECT_EQ(a.refCount(), 3);
    // The block has three owners here, so detach must give b a copy of its own; the shared count
    // falls from 3 to 2 and the write reaches b alone.
    char* p = b.detach();
    p[0] = 'j';
    EXPECT_NE(b.block(), a.block());
    EXPECT_EQ(b.refCount(), 1);
    EXPECT_EQ(a.refCount(), 2);
    EXPECT_EQ(a, "hello");
    EXPECT_EQ(c, "hello");
    EXPECT_EQ(b, "jello");
}

TEST(CharString, SelfAssignmentAndMoveAssignOfSameBlockKeepTheString) {
    CharString a("x");
    CharString& ref = a;
    a = ref;
    EXPECT_EQ(a, "x");
    EXPECT_EQ(a.refCount(), 1);
    CharString b = a;
    a.moveAssign(b);  // both hold the same block: nothing happens
    EXPECT_EQ(a, "x");
    EXPECT_EQ(b, "x");
    CharString c("y");
    a.moveAssign(c);
    EXPECT_EQ(a, "y");
    EXPECT_EQ(c.ptr(), nullptr);
}

TEST(CharString, ReferenceCountIsAtomicAcrossThreads) {
    // Taken before the first string exists and compared after the inner scope has destroyed the
    // last one, so a leaked block shows as a difference.
    int64_t before = vmallocBytesInUse();
    {
        CharString shared("shared text");
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&shared] {
                // Each pass makes and drops two references, 160,000 over the four threads; a count
                // that was not atomic could lose an update and end at something other than 1.
                for (int i = 0; i < 20000; ++i) {
                    CharString copy = shared;
                    CharString other(copy);
                }
            });
        // The count is read with relaxed ordering, so the joins are what make the final value
        // dependable.
        for (auto& t : threads) t.join();
        EXPECT_EQ(shared.refCount(), 1);
    }
    EXPECT_EQ(vmallocBytesInUse(), before);
}

TEST(CharString, ReplaceAllDoesNotOverlapAndResumesAfterEachReplacement) {
    // In "aaa" the scan takes the first two letters and leaves the third, giving "ba". Replacing b
    // with bb would never finish if the scan looked at its own output again, and an empty search
    // text must change nothing.
    struct Case {
        const char* text;
        const char* find;
        const char* repl;
        const char* expected;
    } cases[] = {
        {"aaaa", "aa", "b", "bb"},
        {"aaa", "aa", "b", "ba"},
        {"abcabc", "b", "bb", "abbcabbc"},
        {"x${A}y${A}", "${A}", "", "xy"},
        {"unchanged", "", "zz", "unchanged"},
        {"nohit", "q", "z", "nohit"},
    };
    for (const Case& c : cases) {
        CharString s(c.text);
        s.replaceAll(c.find, c.repl);
        EXPECT_EQ(s, c.expected) << c.text << " / " << c.find;
    }
}

TEST(CharString, ReplaceAllLeavesSharedCopiesAlone) {
    CharString a("a-b");
    CharString b = a;
    b.replaceAll("-", "+");
    EXPECT_EQ(a, "a-b");
    EXPECT_EQ(b, "a+b");
}

TEST(CharString, ToLowerMakesAUniqueCopy) {
    CharString a("MiXeD 123");
    CharString lower = a.toLower();
    EXPECT_EQ(lower, "mixed 123");
    EXPECT_EQ(a, "MiXeD 123");
    EXPECT_NE(lower.block(), a.block());
}

TEST(CharString, InitAndResizeData) {
    CharString s("old");
    // A length of 0 still makes a block, only without characters, so resizeData has one to work
    // on.
    s.initData(0);
    ASSERT_NE(s.block(), nullptr);
    EXPECT_EQ(s.ptr(), nullptr);
    s.resizeData(8);
    ASSERT_NE(s.ptr(), nullptr);
    std::strcpy(s.detach(), "1234567");
    EXPECT_EQ(s, "1234567");
    s.resizeData(0);
    EXPECT_EQ(s.ptr(), nullptr);
}

TEST(BoundedStrCopy, CopiesAtMostSizeMinusOneAndTerminates) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(TsUtils::boundedStrCopy(buf, "abcdefghij", 4), 4);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(TsUtils::boundedStrCopy(buf, "ab", 8), 3);
    EXPECT_STREQ(buf, "ab");
    buf[0] = 'q';
    EXPECT_EQ(TsUtils::boundedStrCopy(buf, "ab", 0), 0);
    EXPECT_EQ(buf[0], 'q');
    EXPECT_EQ(TsUtils::boundedStrCopy(buf, "ab", -3), 0);
    EXPECT_EQ(TsUtils::boundedStrCopy(buf, "", 1), 1);
    EXPECT_STREQ(buf, "");
}

TEST(CharString, InitDataWithOwnFunctionsKeepsThemAcrossCopies) {
    CharString s;
    s.initData(8, std::realloc, std::free);
    ASSERT_NE(s.block(), nullptr);
    std::strcpy(s.detach(), "abc");
    CharString shared = s;
    char* p = shared.detach();  // a private copy of a shared block
    ASSERT_NE(p, nullptr);
    p[0] = 'x';
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(shared, "xbc");
    // The detached copy must be released by the functions that match its allocation, so it has to
    // inherit them from the block it came from.
    for (const CharString* t : {&s, &shared}) {
        EXPECT_EQ(t->block()->reallocFunction, &std::realloc);
        EXPECT_EQ(t->block()->freeFunction, &std::free);
    }
}
