#include "platform/softgpu/detail/heap_storage.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <shared_mutex>

#include "platform/softgpu/format.h"
#include "platform/softgpu/resource.h"

namespace softgpu::detail {

namespace {
// Small blocks come from the C heap; big ones are mapped, so that untouched pages cost
// nothing and freeing returns them to the system at once.
constexpr uint64_t kMapThreshold = 1u << 20;

// A block of the memory the kernels use (a default heap or a resource committed in one, see
// create) spans whole 2 MiB pages and asks the system for pages of that size. A new set of
// outputs (a resize, the denoiser switched on) is first touched by every worker at once, often
// read before it is written (a history, an accumulation); in 4 KiB pages each read maps the
// shared zero page and the write after it replaces the page and flushes the TLB of every
// processor the program runs on. On a virtual machine the first frames of a new set took more
// than a second so; with one fault per 2 MiB they take a frame's time. And the hits of a frame
// read the scene's geometry all over its heaps: in 4 KiB pages nearly every hit's triangle
// also missed the TLB. Pages still come only when touched, 2 MiB at a time; where the system
// has no huge pages nothing changes.
constexpr uint64_t kHugePage = 2u << 20;

uint64_t mappedSpan(uint64_t size, bool hugePages) { return hugePages ? alignUp(size, kHugePage) : size; }

uint8_t* mapBlock(uint64_t size, bool hugePages) {
    // For huge pages one page more, for the alignment, unmapped again around the span.
    const uint64_t span = mappedSpan(size, hugePages), mapped = span + (hugePages ? kHugePage : 0);
    void* p =
        mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (!hugePages) return static_cast<uint8_t*>(p);
    const uintptr_t first = reinterpret_cast<uintptr_t>(p);
    const uintptr_t begin = alignUp(first, kHugePage), end = begin + span;
    if (begin > first) munmap(p, begin - first);
    if (first + mapped > end) munmap(reinterpret_cast<void*>(end), first + mapped - end);
    madvise(reinterpret_cast<void*>(begin), span, MADV_HUGEPAGE);
    return reinterpret_cast<uint8_t*>(begin);
}

std::shared_mutex g_addressMutex;
std::map<uintptr_t, HeapStorage*>& addressMap() {
    static std::map<uintptr_t, HeapStorage*> map;
    return map;
}
}  // namespace

bool HeapStorage::fitsHugePages(uint64_t bytes) {
    return bytes >= kMapThreshold && alignUp(bytes, kHugePage) - bytes <= bytes / 8;
}

Result HeapStorage::create(Adapter* adapter, MemorySegmentGroup group, uint64_t bytes, HeapStorage** out,
                           bool hugePages) {
    *out = nullptr;
    if (bytes == 0) return kErrorInvalidArg;
    uint64_t size = alignUp(bytes, kDefaultResourcePlacementAlignment);
    if (adapter) {
        Result r = adapter->reserve(group, size);
        if (failed(r)) return r;
    }
    uint8_t* base = nullptr;
    bool mapped = size >= kMapThreshold;
    if (mapped) {
        base = mapBlock(size, hugePages);
    } else {
        base = static_cast<uint8_t*>(std::aligned_alloc(kDefaultResourcePlacementAlignment, size));
        if (base) std::memset(base, 0, size);
    }
    if (!base) {
        if (adapter) adapter->unreserve(group, size);
        return kErrorOutOfMemory;
    }
    auto* s = new HeapStorage();
    s->m_base = base;
    s->m_size = size;
    s->m_mapped = mapped;
    s->m_hugePages = mapped && hugePages;
    s->m_group = group;
    s->m_adapter = adapter;
    {
        std::unique_lock<std::shared_mutex> lock(g_addressMutex);
        addressMap()[reinterpret_cast<uintptr_t>(base)] = s;
    }
    *out = s;
    return kOk;
}

void HeapStorage::release() noexcept {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

HeapStorage::~HeapStorage() {
    {
        std::unique_lock<std::shared_mutex> lock(g_addressMutex);
        addressMap().erase(reinterpret_cast<uintptr_t>(m_base));
    }
    if (m_mapped)
        munmap(m_base, mappedSpan(m_size, m_hugePages));
    else
        std::free(m_base);
    if (m_adapter) m_adapter->unreserve(m_group, m_size);
}

void HeapStorage::addResource(Resource* r) {
    const uint64_t begin = r->storageOffset(), end = begin + std::max<uint64_t>(r->dataSize(), 1);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto at = std::upper_bound(m_resources.begin(), m_resources.end(), begin,
                               [](uint64_t b, const Placed& p) { return b < p.begin; });
    m_resources.insert(at, Placed{begin, end, m_nextSerial++, r});
    m_longest = std::max(m_longest, end - begin);
}

void HeapStorage::removeResource(Resource* r) {
    const uint64_t begin = r->storageOffset();
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::lower_bound(m_resources.begin(), m_resources.end(), begin,
                               [](const Placed& p, uint64_t b) { return p.begin < b; });
    for (; it != m_resources.end() && it->begin == begin; ++it)
        if (it->resource == r) {
            m_resources.erase(it);
            return;
        }
}

Ref<Resource> HeapStorage::findResource(uint64_t offset) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The most recently placed resource wins where placed resources alias; one that is being
    // destroyed is passed over. Only resources beginning within the longest span of the
    // offset can hold it.
    const auto last = std::upper_bound(m_resources.begin(), m_resources.end(), offset,
                                       [](uint64_t o, const Placed& p) { return o < p.begin; });
    uint64_t below = UINT64_MAX;  // serials at or above this were tried
    for (;;) {
        const Placed* best = nullptr;
        for (auto it = last; it != m_resources.begin();) {
            --it;
            if (offset - it->begin >= m_longest) break;
            if (offset < it->end && it->serial < below && (!best || it->serial > best->serial)) best = &*it;
        }
        if (!best) return nullptr;
        if (best->resource->tryAddRef()) return Ref<Resource>::adopt(best->resource);
        below = best->serial;
    }
}

HeapStorage* findStorage(uint64_t address, uint64_t* offset) {
    std::shared_lock<std::shared_mutex> lock(g_addressMutex);
    auto& map = addressMap();
    auto it = map.upper_bound(static_cast<uintptr_t>(address));
    if (it == map.begin()) return nullptr;
    --it;
    HeapStorage* s = it->second;
    uint64_t off = address - it->first;
    if (off >= s->size() || !s->tryAddRef()) return nullptr;
    if (offset) *offset = off;
    return s;
}

}  // namespace softgpu::detail
