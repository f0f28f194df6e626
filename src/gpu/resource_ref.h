// ResourceRef: the counted handle of one GPU allocation of a MemoryManager.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/softgpu/object.h"
#include "platform/softgpu/resource.h"

namespace nebx {

class MemoryManager;
class ManagedHeap;

// A byte range [begin, end) of a heap.
struct HeapRange {
    int64_t begin = 0;
    int64_t end = 0;
};

struct ResourceHolder;

// Hands out ranges of buffers it shares as references of their own: the last reference of
// a range gives it back here instead of to a memory manager.
class ResourceSlicer {
public:
    virtual void giveBack(ResourceHolder& holder) = 0;

protected:
    ~ResourceSlicer() = default;
};

// The shared holder behind ResourceRef. Its count is a plain integer: copies and drops
// of references to one holder must not happen on two threads at once.
struct ResourceHolder {
    softgpu::Ref<softgpu::Resource> resource;
    int32_t count = 1;
    MemoryManager* manager = nullptr;
    ManagedHeap* heap = nullptr;  // null for a committed resource
    HeapRange range;              // {0, 0} for a committed resource
    uint64_t size = 0;            // requested bytes
    // A range of a buffer shared with others: where it starts in the resource, and what takes
    // it back (null for a buffer of its own).
    uint64_t offset = 0;
    ResourceSlicer* slicer = nullptr;
};

class ResourceRef {
public:
    ResourceRef() = default;
    // Takes over a holder made with count 1.
    explicit ResourceRef(ResourceHolder* holder) : m_holder(holder) {}
    ResourceRef(const ResourceRef& other) : m_holder(other.m_holder) {
        if (m_holder) ++m_holder->count;
    }
    ResourceRef(ResourceRef&& other) noexcept : m_holder(std::exchange(other.m_holder, nullptr)) {}
    ~ResourceRef() { reset(); }
    ResourceRef& operator=(const ResourceRef& other);
    ResourceRef& operator=(ResourceRef&& other) noexcept;

    // Drops this reference; the last one returns the memory to its manager.
    void reset();
    // The resource with one more count, null for none.
    softgpu::Ref<softgpu::Resource> getD3D12Resource() const {
        return m_holder ? m_holder->resource : softgpu::Ref<softgpu::Resource>();
    }
    softgpu::Resource* resource() const { return m_holder ? m_holder->resource.get() : nullptr; }
    const ResourceHolder* holder() const { return m_holder; }
    uint64_t size() const { return m_holder ? m_holder->size : 0; }
    // Where the buffer starts in its resource (0 unless it is a range of a shared one).
    uint64_t offset() const { return m_holder ? m_holder->offset : 0; }
    bool isRange() const { return m_holder && m_holder->slicer; }
    // The buffer's first byte on the GPU, 0 for none.
    uint64_t gpuAddress() const {
        return m_holder && m_holder->resource ? m_holder->resource->getGpuVirtualAddress() + m_holder->offset
                                              : 0;
    }
    explicit operator bool() const { return m_holder != nullptr; }

private:
    ResourceHolder* m_holder = nullptr;
};

}  // namespace nebx
