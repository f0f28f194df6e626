/*
 * Checks the lifetime rules of the shared, weak and single owners, and of Function, by counting.
 * Test types add to an outside counter when destroyed, and HeapBalance gives the library
 * allocations and frees since its construction. Together they tell the end of an object from the
 * release of its memory, which a weak reference can hold apart. The inner scopes end the owners
 * before the final counts are read.
 */
#include "sources/VerrinLib/common/shared_ptr.h"

#include <gtest/gtest.h>

#include <deque>

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/memory.h"

namespace {

using Verrin::AutoPtr;
using Verrin::EnableSharedFromThis;
using Verrin::Function;
using Verrin::makeSharedPtr;
using Verrin::SharedPtr;
using Verrin::WeakPtr;

// Counts what the library heap handed out and took back while it lives.
class HeapBalance {
public:
    HeapBalance() : m_before(Verrin::getVerrinMemoryStats()) {}
    int64_t allocations() const {
        return Verrin::getVerrinMemoryStats().allocationCount - m_before.allocationCount;
    }
    int64_t frees() const { return Verrin::getVerrinMemoryStats().freeCount - m_before.freeCount; }

private:
    Verrin::MemoryStats m_before;
};

struct Tracked {
    explicit Tracked(int* destroyed, int value = 0) : destroyed(destroyed), value(value) {}
    ~Tracked() { ++*destroyed; }
    // Points outside the object, so the count can still be read after the object is gone.
    int* destroyed;
    int value;
};

struct Base {
    virtual ~Base() = default;
    virtual int kind() const { return 1; }
};
struct Derived : Base {
    int kind() const override { return 2; }
};

struct Self : EnableSharedFromThis<Self> {
    explicit Self(int* destroyed) : destroyed(destroyed) {}
    ~Self() { ++*destroyed; }
    int* destroyed;
};

TEST(SharedPtr, OneBlockFreedOnceAfterTheLastReference) {
    int destroyed = 0;
    HeapBalance heap;
    {
        SharedPtr<Tracked> a = makeSharedPtr<Tracked>(&destroyed, 5);
        EXPECT_EQ(heap.allocations(), 1);
        SharedPtr<Tracked> b = a;
        SharedPtr<Tracked> c = std::move(b);
        EXPECT_FALSE(b);
        // a and c hold the object; the move from b to c added no reference.
        EXPECT_EQ(a.useCount(), 2);
        EXPECT_EQ(c->value, 5);
        WeakPtr<Tracked> weak = a;
        a.reset();
        EXPECT_EQ(destroyed, 0);
        c = nullptr;
        // The object is gone; the weak reference keeps the block.
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(heap.frees(), 0);
        EXPECT_TRUE(weak.expired());
        EXPECT_FALSE(weak.lock());
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(heap.frees(), 1);
}

TEST(SharedPtr, EmptyReleasesWithoutEffectAndDerivedConverts) {
    HeapBalance heap;
    SharedPtr<Tracked> empty;
    empty.reset();
    SharedPtr<Tracked> copy = empty;
    EXPECT_EQ(copy.useCount(), 0);
    WeakPtr<Tracked> weak;
    EXPECT_FALSE(weak.lock());
    SharedPtr<Base> base = makeSharedPtr<Derived>();
    EXPECT_EQ(base->kind(), 2);
    WeakPtr<Base> weakBase = base;
    EXPECT_EQ(weakBase.lock().get(), base.get());
    // This destroys the Derived while weakBase still holds the block; resetting weakBase then
    // frees it, giving one allocation and one free.
    base.reset();
    weakBase.reset();
    EXPECT_EQ(heap.allocations(), 1);
    EXPECT_EQ(heap.frees(), 1);
}

TEST(SharedPtr, SharedFromThisReleasesItsSelfReferenceWithTheObject) {
    int destroyed = 0;
    HeapBalance heap;
    {
        SharedPtr<Self> self = makeSharedPtr<Self>(&destroyed);
        SharedPtr<Self> again = self->sharedFromThis();
        EXPECT_EQ(again.get(), self.get());
        // The object's reference to itself is weak and doesn't show in this count.
        EXPECT_EQ(self.useCount(), 2);
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(heap.allocations(), 1);
    // If the self reference were not released with the object, the weak count would stay at 1 and
    // the block would never be freed.
    EXPECT_EQ(heap.frees(), 1);
}

TEST(AutoPtr, FreesWithTheLibraryAllocator) {
    int destroyed = 0;
    HeapBalance heap;
    {
        AutoPtr<Tracked> owner = Verrin::makeAutoPtr<Tracked>(&destroyed);
        AutoPtr<Tracked> moved = std::move(owner);
        // The moved-from owner must be empty, or both would delete the object and destroyed would
        // read 2.
        EXPECT_FALSE(owner);
        EXPECT_TRUE(moved);
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(heap.frees(), heap.allocations());
}

int twice(int x) { return 2 * x; }

TEST(Function, PlainPointerNeedsNoBlock) {
    HeapBalance heap;
    Function<int(int)> f = &twice;
    Function<int(int)> copy = f;
    EXPECT_TRUE(copy.isPlain());
    EXPECT_EQ(copy(21), 42);
    EXPECT_EQ(heap.allocations(), 0);
    EXPECT_FALSE(Function<int(int)>());
}

TEST(Function, CopiesInAQueueCallTheSameLambda) {
    HeapBalance heap;
    {
        int calls = 0;
        // calls is captured by reference and seen by value, so seen shows whether the copies share
        // one lambda.
        Function<int()> counter = [&calls, seen = 0]() mutable {
            ++calls;
            return ++seen;
        };
        std::deque<Function<int()>> queue;
        queue.push_back(counter);
        queue.push_back(queue.front());
        // The original and the two queue entries.
        EXPECT_EQ(counter.sharedCount(), 3);
        // With a lambda per copy, each first call would return 1; the shared one counts on through
        // 1, 2, 3 and, after the move, 4.
        EXPECT_EQ(queue.front()(), 1);
        EXPECT_EQ(queue.back()(), 2);
        // The captured counter changed through the copies is the original's.
        EXPECT_EQ(counter(), 3);
        EXPECT_EQ(calls, 3);
        Function<int()> moved = std::move(counter);
        EXPECT_FALSE(counter);
        EXPECT_EQ(moved(), 4);
    }
    // One block serves the original, both queue entries and the moved-to Function, and goes with
    // the last of them.
    EXPECT_EQ(heap.allocations(), 1);
    EXPECT_EQ(heap.frees(), 1);
}

}  // namespace
