// The GPU memory manager: buffers of one heap kind, small ones placed in pooled 64 MiB
// heaps grouped by lifetime tier, large ones committed.
#pragma once

#include <cstdint>

#include "platform/softgpu/heap.h"
#include "platform/softgpu/object.h"
#include "sdkutils/base/table.h"
#include "sdkutils/base/timers_locks.h"
#include "src/gpu/resource_ref.h"

namespace nebx {

class Device;

inline constexpr int64_t kManagedHeapSize = 67108864;
inline constexpr int64_t kPlacementGranularity = 65536;
inline constexpr int64_t kLargestPlacedBuffer = 33554432;
inline constexpr int64_t kBudgetMargin = 67108864;

// Allocations of like lifetime share heaps, so that heaps empty together.
enum MemoryTier : uint32_t { Forever = 0, Frame = 1, Temp0 = 2, Temp1 = 3 };
inline constexpr int kMemoryTierCount = 4;
const char* memoryTierName(uint32_t tier);

class ManagedHeap {
public:
    // Creates a 64 MiB heap for buffers only; on failure size stays 0 (logged).
    ManagedHeap(const softgpu::Ref<softgpu::Device>& device, const softgpu::HeapProperties& properties);
    ManagedHeap(const ManagedHeap&) = delete;
    ManagedHeap& operator=(const ManagedHeap&) = delete;

    // Returns a range, merging it with the free ranges it touches.
    void freeRange(HeapRange range);

    softgpu::Ref<softgpu::Heap> heap;
    int64_t size = 0;
    int64_t freeBytes = 0;
    TsUtils::Table<HeapRange> freeRanges;  // sorted by begin, no two touching
    int64_t largestFree = 0;
};

class MemoryManager {
public:
    MemoryManager(Device* owner, const softgpu::HeapProperties& properties);
    ~MemoryManager();
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    // A buffer of at least size bytes in out; null when no memory could be had (and for
    // size 0). With nanoseconds, stores how long the call took.
    void newBufferResource(ResourceRef& out, uint32_t tier, uint64_t size, int64_t* nanoseconds = nullptr,
                           softgpu::ResourceFlags flags = softgpu::ResourceFlags::None,
                           softgpu::ResourceStates state = softgpu::ResourceStates::Common);
    // A range of `size` bytes (a multiple of 64 KiB) of a heap of the tier; false for none.
    bool allocateRange(uint32_t tier, int64_t size, ManagedHeap** heap, HeapRange* range);
    // Called by the last reference of a holder.
    void freeResource(ResourceHolder* holder);
    // Bytes handed out without new memory plus what the budget still allows.
    int64_t getAvailableMemory();
    void logState();

    Device* owner;
    softgpu::HeapProperties heapProperties;
    bool checkBudget = false;
    TsUtils::CriticalSection lock;  // spin count 2000
    TsUtils::Table<ManagedHeap*> tiers[kMemoryTierCount];
    TsUtils::Table<ManagedHeap*> freeHeaps;

private:
    softgpu::MemorySegmentGroup segmentGroup() const;
    // Budget minus usage of this manager's segment group (may be negative).
    int64_t budgetHeadroom() const;
};

}  // namespace nebx
