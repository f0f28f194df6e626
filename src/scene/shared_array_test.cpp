// The parameter arrays as the scene uses them: shared without copies, released in the
// way their owner asked for.
#include "sdkutils/base/shared_array.h"

#include <gtest/gtest.h>

#include "platform/zelk/value_types.h"
#include "sdkutils/base/allocator.h"

namespace nebx {
namespace {

using TsUtils::SharedArray;
using TsUtils::Vector;

// The array holds the only reference to its block, so an assignment that released the old block
// before taking the new one would free the data it is about to share.
TEST(SharedParameterArray, SelfAssignmentKeepsTheCount) {
    SharedArray<int> a;
    ASSERT_TRUE(a.allocate(4));
    const SharedArray<int>& same = a;
    a = same;
    EXPECT_EQ(a.count(), 4);
    EXPECT_EQ(a.useCount(), 1);
}

// Memory in use is compared with the level at the start: it must stay above that while b still
// holds the block, and return to it exactly after the last release.
TEST(SharedParameterArray, TheSecondReleaseOfASharedBlockFreesIt) {
    int64_t before = vmallocBytesInUse();
    SharedArray<Vector> a;
    ASSERT_TRUE(a.allocate(100));
    a[7] = Vector{1, 2, 3};
    SharedArray<Vector> b;
    b = a;
    EXPECT_EQ(b.data(), a.data());
    EXPECT_EQ(a.useCount(), 2);
    a.release();
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.mode(), 0);
    EXPECT_EQ(b[7], (Vector{1, 2, 3}));
    EXPECT_GT(vmallocBytesInUse(), before);
    b.release();
    EXPECT_EQ(vmallocBytesInUse(), before);
}

struct Owner {
    int freed = 0;
    size_t bytes = 0;
};
// Only records the call, since the wrapped storage is a local array that must not be freed.
void ownerFree(void*, size_t bytes, void* user) {
    auto* o = static_cast<Owner*>(user);
    ++o->freed;
    o->bytes = bytes;
}

TEST(SharedParameterArray, ExternalArraysGoBackToTheirOwner) {
    int storage[6] = {};
    Owner owner;
    {
        SharedArray<int> a = SharedArray<int>::wrapExternal(storage, 6, ownerFree, &owner);
        SharedArray<int> b;
        b = a;
        EXPECT_EQ(a.mode(), 2);
        a.release();
        // b still shares the block here; the deleter runs once, when b leaves the scope.
        EXPECT_EQ(owner.freed, 0);
    }
    EXPECT_EQ(owner.freed, 1);
    EXPECT_EQ(owner.bytes, sizeof storage);

    // Without a deleter only the block goes.
    SharedArray<int> c = SharedArray<int>::wrapExternal(storage, 6, nullptr, nullptr);
    c.release();
    EXPECT_EQ(c.data(), nullptr);
}

}  // namespace
}  // namespace nebx
