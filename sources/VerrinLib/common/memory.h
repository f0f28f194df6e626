// The one allocator of every module: blocks carry their size in a header word, so any module
// frees what another allocated. Four process-wide counters, no lock on the normal path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

struct MemoryStats {
    int64_t allocatedMemory = 0;
    int64_t peakAllocatedMemory = 0;
    int64_t allocationCount = 0;
    int64_t freeCount = 0;
};

// Never returns null: throws BadAlloc when the heap refuses or the request cannot be held.
// The alignment must be a power of two from 1 to 32768.
VERRIN_API void* verrinMalloc(uint64_t size, uint64_t alignment);
VERRIN_API MemoryStats getVerrinMemoryStats() noexcept;
VERRIN_API void resetPeakVerrinAllocatedMemory() noexcept;

namespace Detail {

struct LayoutCheck;

// The pointer must be non-null and come from verrinMalloc of any module.
VERRIN_API void verrinFreeNonNull(void* p) noexcept;

// Test seam at the one heap call: null restores malloc. Returns the previous call.
using HeapCall = void* (*)(std::size_t bytes);
VERRIN_API HeapCall setHeapCallForTests(HeapCall call) noexcept;

// Blocks of the emergency reserve not yet given back to the heap.
VERRIN_API int emergencyReserveBlocksLeft() noexcept;

}  // namespace Detail

// Empty base of the library's heap classes: their memory comes from verrinMalloc.
class Object {
public:
    static void* operator new(std::size_t size) { return verrinMalloc(size, alignof(std::max_align_t)); }
    static void* operator new(std::size_t size, std::align_val_t a) {
        return verrinMalloc(size, static_cast<uint64_t>(a));
    }
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void* p) noexcept {
        if (p) Detail::verrinFreeNonNull(p);
    }
    static void operator delete(void* p, std::align_val_t) noexcept {
        if (p) Detail::verrinFreeNonNull(p);
    }
    static void operator delete(void*, void*) noexcept {}
};

// Base with a virtual destructor of the library's interfaces; its type information lives in
// the library, so a dynamic_cast in any module agrees with it.
class VERRIN_API Polymorphic : public Object {
public:
    virtual ~Polymorphic();
};

// Container allocator over verrinMalloc.
struct HeapAllocator {
    template <class T>
    static T* allocate(int32_t count) {
        return static_cast<T*>(verrinMalloc(sizeof(T) * static_cast<uint64_t>(count), alignof(T)));
    }
    static void deallocate(void* p) noexcept {
        if (p) Detail::verrinFreeNonNull(p);
    }
};

}  // namespace Verrin
