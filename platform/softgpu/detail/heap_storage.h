// The host memory behind heaps and committed resources. One storage may be seen by
// several Heap objects (a heap opened on another device through a shared handle), so
// it is counted on its own; its address range is registered for GPU-address lookups.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/softgpu/adapter.h"
#include "platform/softgpu/object.h"

namespace softgpu {
class Resource;
}

namespace softgpu::detail {

class HeapStorage {
public:
    // Allocates zeroed, 64 KiB aligned memory and charges it to the adapter's segment
    // (kErrorOutOfMemory past the budget or when the host has no memory). `hugePages` for the
    // kernels' memory: a large block is then mapped in 2 MiB pages where the system has them
    // (each page touched is zeroed and kept whole).
    static Result create(Adapter* adapter, MemorySegmentGroup group, uint64_t bytes, HeapStorage** out,
                         bool hugePages = false);
    // Whether a block of this size wastes little in 2 MiB pages (at most an eighth of it):
    // a 1.3 MiB texture would take 2 MiB of memory.
    static bool fitsHugePages(uint64_t bytes);

    void addRef() noexcept { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept;
    bool tryAddRef() noexcept {
        uint32_t n = m_refs.load(std::memory_order_relaxed);
        while (n != 0)
            if (m_refs.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
        return false;
    }

    uint8_t* base() const { return m_base; }
    uint64_t size() const { return m_size; }
    MemorySegmentGroup group() const { return m_group; }

    // Resources whose bytes lie in this storage (for address lookups).
    void addResource(Resource* r);
    void removeResource(Resource* r);
    // A live resource of this storage containing byte `offset`, with a count taken.
    Ref<Resource> findResource(uint64_t offset);

private:
    HeapStorage() = default;
    ~HeapStorage();

    std::atomic<uint32_t> m_refs{1};
    uint8_t* m_base = nullptr;
    uint64_t m_size = 0;
    bool m_mapped = false;
    bool m_hugePages = false;
    MemorySegmentGroup m_group = MemorySegmentGroup::Local;
    Ref<Adapter> m_adapter;
    // A resource's bytes and the order it was placed in.
    struct Placed {
        uint64_t begin, end, serial;
        Resource* resource;
    };
    std::mutex m_mutex;
    std::vector<Placed> m_resources;  // by begin; a heap may hold thousands of small buffers
    uint64_t m_nextSerial = 0;
    uint64_t m_longest = 0;  // the most bytes a resource of this storage ever took
};

// The storage holding a host address (GPU virtual address), null when none; with a count.
HeapStorage* findStorage(uint64_t address, uint64_t* offset);

// Counted pointer to a storage.
class StorageRef {
public:
    StorageRef() = default;
    explicit StorageRef(HeapStorage* adopted) : m_p(adopted) {}
    StorageRef(const StorageRef& o) : m_p(o.m_p) {
        if (m_p) m_p->addRef();
    }
    StorageRef& operator=(const StorageRef& o) {
        StorageRef(o).swap(*this);
        return *this;
    }
    ~StorageRef() {
        if (m_p) m_p->release();
    }
    void swap(StorageRef& o) { std::swap(m_p, o.m_p); }
    HeapStorage* get() const { return m_p; }
    HeapStorage* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    HeapStorage* m_p = nullptr;
};

}  // namespace softgpu::detail
