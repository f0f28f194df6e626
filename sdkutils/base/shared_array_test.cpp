#include "sdkutils/base/shared_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "sdkutils/base/allocator.h"
#include "sdkutils/base/char_string.h"

using TsUtils::CharString;
using TsUtils::SharedArray;

namespace {

struct ExternalOwner {
    int frees = 0;
    void* data = nullptr;
    size_t bytes = 0;
    void* userData = nullptr;
    static void free(void* data, size_t bytes, void* userData) {
        auto* owner = static_cast<ExternalOwner*>(userData);
        ++owner->frees;
        owner->data = data;
        owner->bytes = bytes;
        owner->userData = userData;
    }
};

}  // namespace

TEST(SharedArray, AllocatesZeroedPointerSizedElementsInAnOwnedBlock) {
    SharedArray<void*> a;
    ASSERT_TRUE(a.allocate(5));
    EXPECT_EQ(a.count(), 5);
    EXPECT_EQ(a.mode(), 1);
    EXPECT_EQ(a.useCount(), 1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], nullptr);
    auto* block = static_cast<const TsUtils::SharedArrayBlock*>(a.controlBlock());
    EXPECT_EQ(block->allocateFunction, &vmalloc);
    EXPECT_EQ(block->freeFunction, &vfree);
    a.release();
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.controlBlock(), nullptr);
}

TEST(SharedArray, LastReleaseOfStringArrayReleasesTheStrings) {
    int64_t before = vmallocBytesInUse();
    CharString text("element");
    {
        SharedArray<CharString> a;
        ASSERT_TRUE(a.allocate(3));
        EXPECT_EQ(a[1].ptr(), nullptr);  // zero bytes are the empty string
        a[0] = text;
        a[2] = text;
        EXPECT_EQ(text.refCount(), 3);

        SharedArray<CharString> b;
        ASSERT_TRUE(b.allocate(1));
        b[0] = CharString("own");
        b = a;  // drops b's own contents, then shares a's
        EXPECT_EQ(b.data(), a.data());
        EXPECT_EQ(a.useCount(), 2);
        EXPECT_EQ(b.count(), 3);
        EXPECT_EQ(text.refCount(), 3);

        b = b;  // NOLINT: self-assignment keeps the array
        EXPECT_EQ(a.useCount(), 2);

        TsUtils::releaseSharedMemBlock(a);
        EXPECT_EQ(a.data(), nullptr);
        EXPECT_EQ(b.useCount(), 1);
        EXPECT_EQ(b[0], "element");
    }
    EXPECT_EQ(text.refCount(), 1);
    text = CharString();
    EXPECT_EQ(vmallocBytesInUse(), before);
}

TEST(SharedArray, ExternalDataGoesBackToItsOwnerOnce) {
    ExternalOwner owner;
    static int values[4] = {1, 2, 3, 4};
    {
        SharedArray<int> a = SharedArray<int>::wrapExternal(values, 4, &ExternalOwner::free, &owner);
        EXPECT_EQ(a.mode(), 2);
        SharedArray<int> b;
        b = a;
        EXPECT_EQ(b.useCount(), 2);
        EXPECT_EQ(b[3], 4);
        a.release();
        EXPECT_EQ(owner.frees, 0);
    }
    EXPECT_EQ(owner.frees, 1);
    EXPECT_EQ(owner.data, values);
    EXPECT_EQ(owner.bytes, 4 * sizeof(int));
    EXPECT_EQ(owner.userData, &owner);
}

TEST(SharedArray, CopiesCountAtomicallyAcrossThreads) {
    SharedArray<CharString> a;
    ASSERT_TRUE(a.allocate(2));
    a[0] = CharString("x");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&a] {
            for (int i = 0; i < 20000; ++i) {
                SharedArray<CharString> copy(a);
                SharedArray<CharString> other;
                other = copy;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(a.useCount(), 1);
    EXPECT_EQ(a[0], "x");
}

namespace {

// An allocator that fails from its n-th call on; counts what is still out.
struct FailingAllocator {
    static inline int callsLeft = 0;
    static inline int live = 0;
    static void* allocate(size_t n) {
        if (callsLeft-- <= 0) return nullptr;
        ++live;
        return std::malloc(n);
    }
    static void free(void* p) {
        if (p) --live;
        std::free(p);
    }
};

struct AllocatorScope {
    explicit AllocatorScope(int successes) {
        FailingAllocator::callsLeft = successes;
        FailingAllocator::live = 0;
        TsUtils::setSharedArrayAllocatorForTesting(&FailingAllocator::allocate, &FailingAllocator::free);
    }
    ~AllocatorScope() { TsUtils::setSharedArrayAllocatorForTesting(nullptr, nullptr); }
};

struct TrackedElement {
    static inline std::vector<int>* order = nullptr;
    int id;
    ~TrackedElement() {
        if (order && id) order->push_back(id);
    }
};

struct Owner2 {
    int destroys = 0;
    int deletes = 0;
    size_t bytes = 0;
    static void destroy(TsUtils::SharedArrayExternalBlock* block) {
        ++static_cast<Owner2*>(block->userData)->destroys;
    }
    static void deleter(void*, size_t bytes, void* user) {
        auto* o = static_cast<Owner2*>(user);
        ++o->deletes;
        o->bytes = bytes;
    }
};

}  // namespace

TEST(SharedArray, HandleAndBlocksHaveTheirFixedLayout) {
    SharedArray<int> a;
    ASSERT_TRUE(a.allocate(3));
    const auto* raw = reinterpret_cast<const unsigned char*>(&a);
    void* data;
    void* block;
    int32_t count, mode;
    std::memcpy(&data, raw + 0, 8);
    std::memcpy(&block, raw + 8, 8);
    std::memcpy(&count, raw + 16, 4);
    std::memcpy(&mode, raw + 20, 4);
    EXPECT_EQ(data, a.data());
    EXPECT_EQ(block, a.controlBlock());
    EXPECT_EQ(count, 3);
    EXPECT_EQ(mode, 1);
    const auto* b = static_cast<const unsigned char*>(block);
    void* fn;
    std::memcpy(&fn, b + 0, 8);
    EXPECT_EQ(fn, reinterpret_cast<void*>(&vmalloc));
    std::memcpy(&fn, b + 8, 8);
    EXPECT_EQ(fn, reinterpret_cast<void*>(&vfree));
    int32_t uses;
    std::memcpy(&uses, b + 16, 4);
    EXPECT_EQ(uses, 1);
}

TEST(SharedArray, FailedBlockAllocationLeavesAnEmptyModeZeroArray) {
    AllocatorScope scope(0);
    SharedArray<int> a;
    EXPECT_FALSE(a.allocate(10));
    EXPECT_EQ(a.mode(), 0);
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.controlBlock(), nullptr);
    a.release();
    EXPECT_EQ(FailingAllocator::live, 0);
}

TEST(SharedArray, FailedElementAllocationKeepsTheBlockWithCountZero) {
    AllocatorScope scope(1);
    {
        SharedArray<float> a;
        EXPECT_FALSE(a.allocate(10));
        EXPECT_EQ(a.mode(), 1);
        EXPECT_EQ(a.count(), 0);
        EXPECT_EQ(a.data(), nullptr);
        EXPECT_NE(a.controlBlock(), nullptr);
        EXPECT_EQ(FailingAllocator::live, 1);
    }
    EXPECT_EQ(FailingAllocator::live, 0);  // the block went with the last release
}

TEST(SharedArray, OwningElementsAreDestroyedFromLastToFirst) {
    std::vector<int> order;
    TrackedElement::order = &order;
    {
        SharedArray<TrackedElement> a;
        ASSERT_TRUE(a.allocate(3));
        for (int i = 0; i < 3; ++i) a[i].id = i + 1;
        SharedArray<TrackedElement> b = a;
        a.release();
        EXPECT_TRUE(order.empty());
    }
    TrackedElement::order = nullptr;
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

TEST(SharedArray, OwnerBlockWithoutDeleterIsStillDestroyed) {
    Owner2 owner;
    TsUtils::SharedArrayExternalBlock block;
    block.destroyFunction = &Owner2::destroy;
    block.useCount.store(0);
    block.deleter = nullptr;
    block.userData = &owner;
    static int values[2] = {7, 8};
    {
        SharedArray<int> a = SharedArray<int>::adoptExternal(values, 2, &block);
        SharedArray<int> b;
        b = a;
        EXPECT_EQ(block.useCount.load(), 2);
        EXPECT_EQ(b[1], 8);
    }
    EXPECT_EQ(owner.destroys, 1);
    EXPECT_EQ(owner.deletes, 0);
}

TEST(SharedArray, OwnerArrayOfStringsPassesItsBytesAndKeepsTheStrings) {
    Owner2 owner;
    TsUtils::SharedArrayExternalBlock block;
    block.destroyFunction = &Owner2::destroy;
    block.useCount.store(0);
    block.deleter = &Owner2::deleter;
    block.userData = &owner;
    CharString strings[3] = {CharString("a"), CharString("b"), CharString("c")};
    {
        SharedArray<CharString> a = SharedArray<CharString>::adoptExternal(strings, 3, &block);
        EXPECT_EQ(strings[0].refCount(), 1);
    }
    EXPECT_EQ(owner.deletes, 1);
    EXPECT_EQ(owner.bytes, 3 * 8u);
    EXPECT_EQ(owner.destroys, 1);
    EXPECT_EQ(strings[2], "c");  // the owner's strings are untouched
}

TEST(SharedArray, FitToCountAdaptsMaterialIds) {
    struct Case {
        std::vector<int32_t> ids;
        int32_t faces;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6}, 3, {1, 2, 3, 4, 5, 6}},
        {{1, 2, 3, 4}, 3, {1, 2, 3}},
        {{1, 2}, 3, {1, 2, 0}},
        {{5, 6, 7}, 3, {5, 6, 7}},
        {{}, 3, {}},
    };
    for (const Case& c : cases) {
        SharedArray<int32_t> a;
        if (!c.ids.empty()) {
            ASSERT_TRUE(a.allocate(static_cast<int32_t>(c.ids.size())));
            std::copy(c.ids.begin(), c.ids.end(), a.begin());
        }
        const void* before = a.controlBlock();
        a.fitToCount(c.faces);
        EXPECT_EQ(std::vector<int32_t>(a.begin(), a.end()), c.expected);
        if (c.ids.size() == c.expected.size()) {
            EXPECT_EQ(a.controlBlock(), before);
        }
        if (a.controlBlock()) {
            EXPECT_EQ(a.useCount(), 1);
        }
    }
}

TEST(SharedArray, ReleasingAnEmptyArrayOnlyClearsItsFields) {
    SharedArray<CharString> a;
    a.reset();
    EXPECT_EQ(a.mode(), 0);
    EXPECT_EQ(a.count(), 0);
    SharedArray<int> zero;
    EXPECT_TRUE(zero.allocate(0));
    EXPECT_EQ(zero.count(), 0);
    EXPECT_EQ(zero.mode(), 1);
}
