#include "sources/VerrinLib/common/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "sources/VerrinLib/common/detail/emergency_reserve.h"
#include "sources/VerrinLib/common/exception.h"

namespace Verrin {
namespace {

std::atomic<int64_t> g_allocatedMemory{0};
std::atomic<int64_t> g_peakAllocatedMemory{0};
std::atomic<int64_t> g_allocationCount{0};
std::atomic<int64_t> g_freeCount{0};
std::atomic<Detail::HeapCall> g_heapCall{nullptr};

constexpr uint64_t kHeaderBytes = 8;
// The header word keeps the heap total in its upper 48 bits.
constexpr uint64_t kLargestTotal = (uint64_t(1) << 48) - 1;
constexpr uint64_t kLargestAlignment = 32768;

// The heap refused: give one reserve block back so that the report and its handlers can still
// allocate, then throw. A failure while the report is built comes back here and releases the
// next block; no lock is held across the throw.
[[noreturn, gnu::cold, gnu::noinline]] void heapRefused(uint64_t total) {
    Detail::releaseEmergencyReserveBlock();
    throw BadAlloc(total);
}

[[noreturn, gnu::cold, gnu::noinline]] void invalidRequest(uint64_t size, uint64_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > kLargestAlignment)
        Detail::throwStopException("sources/VerrinLib/common/Memory", 61);
    // Too large for the header word (or for 64 bits): nothing the heap could give.
    const uint64_t extra = alignment == 1 ? kHeaderBytes : kHeaderBytes + alignment;
    throw BadAlloc(size > UINT64_MAX - extra ? UINT64_MAX : size + extra);
}

}  // namespace

void* verrinMalloc(uint64_t size, uint64_t alignment) {
    const uint64_t extra = alignment == 1 ? kHeaderBytes : kHeaderBytes + alignment;
    // Checked before the sum: a wrapped total would hand out a tiny block.
    if (alignment - 1 >= kLargestAlignment || (alignment & (alignment - 1)) != 0 ||
        size > kLargestTotal - extra)
        invalidRequest(size, alignment);
    const uint64_t total = size + extra;

    const Detail::HeapCall call = g_heapCall.load(std::memory_order_relaxed);
    void* block = call ? call(total) : std::malloc(total);
    if (!block) heapRefused(total);

    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t user = alignment == 1 ? start + kHeaderBytes : ((start + 7) | (alignment - 1)) + 1;
    g_allocationCount.fetch_add(1, std::memory_order_relaxed);
    const uint64_t header = static_cast<uint64_t>(user - start) | (total << 16);
    std::memcpy(reinterpret_cast<void*>(user - kHeaderBytes), &header, sizeof header);
    g_allocatedMemory.fetch_add(static_cast<int64_t>(total), std::memory_order_relaxed);

    const int64_t now = g_allocatedMemory.load(std::memory_order_relaxed);
    int64_t peak = g_peakAllocatedMemory.load(std::memory_order_relaxed);
    while (peak < now && !g_peakAllocatedMemory.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return reinterpret_cast<void*>(user);
}

MemoryStats getVerrinMemoryStats() noexcept {
    MemoryStats s;
    s.allocatedMemory = g_allocatedMemory.load(std::memory_order_relaxed);
    s.peakAllocatedMemory = g_peakAllocatedMemory.load(std::memory_order_relaxed);
    s.allocationCount = g_allocationCount.load(std::memory_order_relaxed);
    s.freeCount = g_freeCount.load(std::memory_order_relaxed);
    return s;
}

void resetPeakVerrinAllocatedMemory() noexcept {
    g_peakAllocatedMemory.exchange(0, std::memory_order_relaxed);
}

Polymorphic::~Polymorphic() = default;

namespace Detail {

void verrinFreeNonNull(void* p) noexcept {
    uint64_t header;
    std::memcpy(&header, static_cast<char*>(p) - kHeaderBytes, sizeof header);
    g_allocatedMemory.fetch_sub(static_cast<int64_t>(header >> 16), std::memory_order_relaxed);
    std::free(static_cast<char*>(p) - (header & 0xFFFF));
    g_freeCount.fetch_add(1, std::memory_order_relaxed);
}

HeapCall setHeapCallForTests(HeapCall call) noexcept { return g_heapCall.exchange(call); }

}  // namespace Detail
}  // namespace Verrin
