/*
 * Checks Variant and Any by what they hold, by the index or type record they report, and by how
 * many payload objects are alive after copies, moves and reassignments. Counted keeps the number
 * of live objects in g_live, a global that the counting tests set to 0 before they start.
 * VariantTestPeer forces an index that names no alternative, and messageOf turns the exception
 * that follows into text to compare. The death test runs in a child process, because what it
 * checks happens during exit.
 */
#include "sources/VerrinLib/utility/variant.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/any.h"
#include "sources/VerrinLib/verrin_test.h"

namespace Verrin {
struct VariantTestPeer {
    template <class V>
    static void setIndex(V& v, uint8_t index) {
        v.m_index = index;
    }
};
}  // namespace Verrin

namespace {

using kestrix::testing::messageOf;
using Verrin::Any;
using Verrin::String;
using Verrin::Variant;

int g_live = 0;
struct Counted {
    explicit Counted(int v) : value(v) { ++g_live; }
    Counted(const Counted& o) : value(o.value) { ++g_live; }
    // A moved-from Counted still counts until its destructor runs, so a lower count shows that the
    // container destroyed the object it moved out of.
    Counted(Counted&& o) noexcept : value(o.value) { ++g_live; }
    Counted& operator=(const Counted&) = default;
    Counted& operator=(Counted&&) = default;
    ~Counted() { --g_live; }
    int value;
};

TEST(VerrinVariant, HoldsOneAlternativeWithItsIndexAfterThePayload) {
    using V = Variant<int, String>;
    static_assert(sizeof(V) == sizeof(String) + 8);
    V a = 5;
    EXPECT_EQ(a.index(), 0);
    ASSERT_TRUE(a.getIf<int>());
    EXPECT_EQ(*a.getIf<int>(), 5);
    EXPECT_FALSE(a.getIf<String>());
    V b = String(u"text");
    EXPECT_EQ(b.index(), 1);
    V c = b;
    EXPECT_EQ(c.getIf<String>()->view(), String(u"text").view());
    V d = std::move(b);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.index(), V::kEmpty);
    EXPECT_TRUE(d.is<String>());
    d = std::move(a);
    EXPECT_TRUE(d.is<int>());
    EXPECT_TRUE(a.empty());
}

TEST(VerrinVariant, DestroysWhatItHolds) {
    g_live = 0;
    {
        Variant<Counted, int> a = Counted(1);
        Variant<Counted, int> b = a;
        Variant<Counted, int> c = Counted(2);
        c = std::move(b);  // the same alternative: moved into place
        EXPECT_EQ(c.getIf<Counted>()->value, 1);
        c = 3;
        // Only the payload of a is left: b was emptied by the move, and assigning 3 destroyed the
        // one in c.
        EXPECT_EQ(g_live, 1);
    }
    EXPECT_EQ(g_live, 0);
}

TEST(VerrinVariant, AnImpossibleTagStops) {
    const struct {
        bool sameKindMove;
        const char16_t* message;
    } rows[] = {{false, u"VERRIN_STOP @ sources/VerrinLib/utility/Variant(170)"},
                {true, u"VERRIN_STOP @ sources/VerrinLib/utility/Variant(192)"}};
    for (const auto& row : rows) {
        Variant<int, float> a = 1;
        Variant<int, float> b = 2;
        Verrin::VariantTestPeer::setIndex(a, 7);
        // Both sides get index 7, so the move meets equal indexes; the other row visits a alone.
        if (row.sameKindMove) Verrin::VariantTestPeer::setIndex(b, 7);
        const std::u16string message = messageOf([&] {
            if (row.sameKindMove)
                b = std::move(a);
            else
                a.visit([](auto&) {});
        });
        EXPECT_EQ(message, row.message);
        // Both objects still store an int, so index 0 is restored before their destructors run.
        Verrin::VariantTestPeer::setIndex(a, 0);
        Verrin::VariantTestPeer::setIndex(b, 0);
    }
}

TEST(Any, OwnsACopyOnTheLibraryHeap) {
    g_live = 0;
    {
        Any empty;
        EXPECT_TRUE(empty.empty());
        EXPECT_FALSE(empty.get<int>());
        Any a(Counted(4));
        EXPECT_EQ(g_live, 1);
        ASSERT_TRUE(a.getTypeInfo());
        EXPECT_EQ(a.getTypeInfo()->getSize(), sizeof(Counted));
        EXPECT_EQ(a.getTypeInfo()->getAlignment(), alignof(Counted));
        EXPECT_TRUE(a.getTypeInfo()->getTypeIndex() == Verrin::TypeIndex::of<Counted>());
        EXPECT_FALSE(a.get<int>());
        Any b = a;
        EXPECT_EQ(g_live, 2);
        EXPECT_NE(b.getData(), a.getData());
        EXPECT_EQ(b.get<Counted>()->value, 4);
        Any c = std::move(a);
        EXPECT_TRUE(a.empty());
        EXPECT_EQ(g_live, 2);
        // Replacing the Counted in c with a String leaves one alive, the copy in b.
        c = Any(String(u"s"));
        EXPECT_EQ(g_live, 1);
        EXPECT_EQ(c.get<String>()->view(), String(u"s").view());
    }
    EXPECT_EQ(g_live, 0);
}

// A value held in static storage made before its type's record was first used is destroyed at
// exit after the record's own static: the record must still be there to destroy it.
TEST(AnyDeathTest, AStaticMadeBeforeItsTypesRecordIsDestroyedAtExit) {
    // The threadsafe style starts the test program afresh for the child, so no earlier test has
    // touched the statics involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct FirstHeldHere {
        int value = 7;
    };
    // Exit code 0 needs both the value read back as 7 and a shutdown that completes; a wrong value
    // gives 2.
    EXPECT_EXIT(
        {
            static std::vector<Any> held(1);
            held[0] = Any(FirstHeldHere{});
            std::exit(held[0].get<FirstHeldHere>()->value == 7 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
