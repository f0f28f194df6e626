#include "src/gpu/memory_manager.h"

#include <algorithm>
#include <cstring>

#include "platform/softgpu/device.h"
#include "sdkutils/log/log.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/memory_report.h"

namespace nebx {

using softgpu::Ref;

const char* memoryTierName(uint32_t tier) {
    static const char* const names[kMemoryTierCount] = {"Forever", "Frame", "Temp0", "Temp1"};
    return tier < kMemoryTierCount ? names[tier] : "";
}

// ---- ResourceRef ----------------------------------------------------------------------

ResourceRef& ResourceRef::operator=(const ResourceRef& other) {
    if (other.m_holder) ++other.m_holder->count;
    ResourceHolder* old = std::exchange(m_holder, other.m_holder);
    if (old) ResourceRef(old).reset();  // drops the old holder's count
    return *this;
}

ResourceRef& ResourceRef::operator=(ResourceRef&& other) noexcept {
    if (this != &other) {
        reset();
        m_holder = std::exchange(other.m_holder, nullptr);
    }
    return *this;
}

void ResourceRef::reset() {
    ResourceHolder* h = std::exchange(m_holder, nullptr);
    if (!h || --h->count > 0) return;
    if (h->slicer)
        h->slicer->giveBack(*h);
    else if (h->manager)
        h->manager->freeResource(h);
    h->resource.reset();
    delete h;
}

// ---- ManagedHeap ----------------------------------------------------------------------

ManagedHeap::ManagedHeap(const Ref<softgpu::Device>& device, const softgpu::HeapProperties& properties) {
    softgpu::HeapDesc desc;
    desc.sizeInBytes = kManagedHeapSize;
    desc.properties = properties;
    desc.alignment = kPlacementGranularity;
    desc.flags = softgpu::HeapFlags::AllowOnlyBuffers;
    softgpu::Result hr = device->createHeap(desc, heap);
    if (softgpu::failed(hr)) {
        logError("D3D error %X while trying to allocate heap of size %lld", static_cast<unsigned>(hr),
                 static_cast<long long>(kManagedHeapSize));
        return;
    }
    size = freeBytes = largestFree = kManagedHeapSize;
    freeRanges.add({0, kManagedHeapSize});
}

void ManagedHeap::freeRange(HeapRange r) {
    int64_t grown = r.end - r.begin;
    int32_t n = freeRanges.count();
    int32_t i = 0;
    for (; i < n; ++i) {
        HeapRange& f = freeRanges[i];
        if (f.end == r.begin) {
            f.end = r.end;
            if (i + 1 < n && freeRanges[i + 1].begin == r.end) {
                f.end = freeRanges[i + 1].end;
                freeRanges.remove(i + 1);
            }
            grown = f.end - f.begin;
            break;
        }
        if (f.begin == r.end) {
            f.begin = r.begin;
            grown = f.end - f.begin;
            break;
        }
        if (f.begin > r.end) {
            // Insert before range i.
            freeRanges.add(HeapRange{});
            for (int32_t k = freeRanges.count() - 1; k > i; --k) freeRanges[k] = freeRanges[k - 1];
            freeRanges[i] = r;
            break;
        }
    }
    if (i == n) freeRanges.add(r);
    largestFree = std::max(largestFree, grown);
    freeBytes += r.end - r.begin;
}

// ---- MemoryManager --------------------------------------------------------------------

MemoryManager::MemoryManager(Device* owner_, const softgpu::HeapProperties& properties)
    : owner(owner_), heapProperties(properties) {
    TsUtils::initCriticalSectionWithSpin(&lock);
}

MemoryManager::~MemoryManager() {
    for (auto& tier : tiers)
        for (ManagedHeap* h : tier) delete h;
    for (ManagedHeap* h : freeHeaps) delete h;
    TsUtils::deleteCriticalSection(&lock);
}

softgpu::MemorySegmentGroup MemoryManager::segmentGroup() const {
    bool local = heapProperties.type == softgpu::HeapType::Default ||
                 heapProperties.memoryPoolPreference == softgpu::MemoryPool::L1;
    return local ? softgpu::MemorySegmentGroup::Local : softgpu::MemorySegmentGroup::NonLocal;
}

int64_t MemoryManager::budgetHeadroom() const {
    softgpu::VideoMemoryInfo info;
    if (!owner->adapter ||
        softgpu::failed(owner->adapter->queryVideoMemoryInfo(owner->nodeIndex, segmentGroup(), info)))
        return 0;
    return static_cast<int64_t>(info.budget) - static_cast<int64_t>(info.currentUsage);
}

void MemoryManager::newBufferResource(ResourceRef& out, uint32_t tier, uint64_t size, int64_t* nanoseconds,
                                      softgpu::ResourceFlags flags, softgpu::ResourceStates state) {
    TsUtils::HighResTimer timer;
    out.reset();
    // A zero-length request would take an empty range and break the free list.
    if (size > 0 && tier < kMemoryTierCount) {
        int64_t aligned = static_cast<int64_t>((size + kPlacementGranularity - 1) / kPlacementGranularity *
                                               kPlacementGranularity);
        if (aligned <= kLargestPlacedBuffer) {
            ManagedHeap* heap = nullptr;
            HeapRange range;
            if (allocateRange(tier, aligned, &heap, &range)) {
                auto* holder = new ResourceHolder();
                holder->manager = this;
                holder->heap = heap;
                holder->range = range;
                holder->size = size;
                softgpu::Result hr = owner->device->createPlacedResource(
                    heap->heap.get(), static_cast<uint64_t>(range.begin),
                    softgpu::ResourceDesc::buffer(size, flags), state, holder->resource);
                if (softgpu::failed(hr))
                    reportD3DError(hr, "nebx::MemoryManager::newBufferResource", __LINE__);
                out = ResourceRef(holder);
            }
        } else {
            Ref<softgpu::Resource> resource = createBuffer(*owner, size, flags, state, heapProperties);
            if (resource) {
                auto* holder = new ResourceHolder();
                holder->resource = resource;
                holder->manager = this;
                holder->size = size;
                out = ResourceRef(holder);
            }
        }
    }
    if (nanoseconds) *nanoseconds = timer.elapsed(3);
}

bool MemoryManager::allocateRange(uint32_t tier, int64_t size, ManagedHeap** heapOut, HeapRange* rangeOut) {
    TsUtils::CriticalSectionLock guard(lock);
    *heapOut = nullptr;
    TsUtils::Table<ManagedHeap*>& heaps = tiers[tier];
    ManagedHeap* heap = nullptr;
    for (ManagedHeap* h : heaps)
        if (h->largestFree >= size) {
            heap = h;
            break;
        }
    if (!heap && freeHeaps.count() > 0) {
        heap = freeHeaps[freeHeaps.count() - 1];
        freeHeaps.remove(freeHeaps.count() - 1);
        heaps.add(heap);
    }
    if (!heap) {
        if (checkBudget && budgetHeadroom() <= kBudgetMargin) {
            logError("Ran out of memory trying to allocate %lld byte buffer !", static_cast<long long>(size));
            return false;
        }
        heap = new ManagedHeap(owner->device, heapProperties);
        if (heap->size == 0) {
            delete heap;
            logError("Ran out of memory trying to allocate %lld byte buffer !", static_cast<long long>(size));
            return false;
        }
        heaps.add(heap);
    }
    // Largest range first within the heap.
    int32_t pick = 0;
    for (int32_t i = 0; i < heap->freeRanges.count(); ++i)
        if (heap->freeRanges[i].end - heap->freeRanges[i].begin == heap->largestFree) {
            pick = i;
            break;
        }
    HeapRange& r = heap->freeRanges[pick];
    HeapRange result{r.begin, r.begin + size};
    if (size < r.end - r.begin)
        r.begin += size;
    else
        heap->freeRanges.remove(pick);
    heap->largestFree = 0;
    for (const HeapRange& f : heap->freeRanges)
        heap->largestFree = std::max(heap->largestFree, f.end - f.begin);
    heap->freeBytes -= size;
    *heapOut = heap;
    *rangeOut = result;
    return true;
}

void MemoryManager::freeResource(ResourceHolder* holder) {
    TsUtils::CriticalSectionLock guard(lock);
    holder->resource.reset();
    ManagedHeap* heap = holder->heap;
    if (!heap) return;
    heap->freeRange(holder->range);
    if (heap->largestFree != heap->size) return;
    for (auto& tier : tiers)
        for (int32_t i = 0; i < tier.count(); ++i)
            if (tier[i] == heap) {
                tier.remove(i);
                freeHeaps.add(heap);
                return;
            }
}

int64_t MemoryManager::getAvailableMemory() {
    TsUtils::CriticalSectionLock guard(lock);
    int64_t total = 0;
    for (auto& tier : tiers)
        for (ManagedHeap* h : tier) total += h->freeBytes;
    for (ManagedHeap* h : freeHeaps) total += h->freeBytes;
    int64_t headroom = budgetHeadroom();
    if (headroom > 0) total += headroom;
    return total;
}

void MemoryManager::logState() {
    TsUtils::CriticalSectionLock guard(lock);
    char a[128], b[128], c[128];
    logDev("------------------------ Memory Manager State");
    int64_t freeHeapBytes = 0;
    for (ManagedHeap* h : freeHeaps) freeHeapBytes += h->size;
    logDev("%sbytes in %d free heaps.", formatMemorySize(freeHeapBytes, a, sizeof a), freeHeaps.count());
    int64_t managed = freeHeapBytes;
    for (uint32_t t = 0; t < kMemoryTierCount; ++t) {
        int32_t ranges = 0;
        int64_t total = 0, free = 0, largest = 0;
        for (ManagedHeap* h : tiers[t]) {
            ranges += h->freeRanges.count();
            total += h->size;
            for (const HeapRange& r : h->freeRanges) free += r.end - r.begin;
            largest = std::max(largest, h->largestFree);
        }
        managed += total;
        logDev(
            "Tier '%10s' | heaps : %3d | free ranges : %4d | total : %8sbytes | free : %8sbytes | largest "
            "range : "
            "%8sbytes",
            memoryTierName(t), tiers[t].count(), ranges, formatMemorySize(total, a, sizeof a),
            formatMemorySize(free, b, sizeof b), formatMemorySize(largest, c, sizeof c));
    }
    logDev("Total managed memory : %sbytes !", formatMemorySize(managed, a, sizeof a));
    char line[105];
    std::memset(line, '-', 104);
    line[104] = '\0';
    logDev("%s", line);
}

}  // namespace nebx
