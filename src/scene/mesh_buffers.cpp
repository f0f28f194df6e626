#include "src/scene/mesh_buffers.h"

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/softgpu/resource.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/memory_manager.h"

namespace nebx {

namespace {

using softgpu::ResourceBarrier;
using softgpu::ResourceStates;

uint64_t alignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// Where a kind's buffers live and how they are made.
struct KindTraits {
    bool upload;
    softgpu::ResourceFlags flags;
    ResourceStates blockState, ownState;
    const char* suffix;
};
KindTraits traitsOf(MeshBufferKind kind) {
    switch (kind) {
        case MeshBufferKind::UploadCopy:
            return {true, softgpu::ResourceFlags::None, ResourceStates::GenericRead,
                    ResourceStates::GenericRead, " - Upload"};
        case MeshBufferKind::GroupBuffer:
            return {false, softgpu::ResourceFlags::None, ResourceStates::Common, ResourceStates::CopyDest,
                    " - Groups"};
        case MeshBufferKind::Structure:
            break;
    }
    return {false, softgpu::ResourceFlags::AllowUnorderedAccess,
            ResourceStates::RaytracingAccelerationStructure, ResourceStates::RaytracingAccelerationStructure,
            " - Structures"};
}
MemoryManager& memoryOf(Device& device, const KindTraits& t) {
    return t.upload ? device.uploadMemory : device.defaultMemory;
}

struct Block {
    ResourceRef buffer;
    std::vector<HeapRange> free;  // sorted by begin, no two touching
    int32_t ranges = 0;
    // Where the barrier that ends this batch's copies into the block sits: copies of one
    // batch turn the block to copy destination once.
    const std::vector<ResourceBarrier>* closingList = nullptr;
    size_t closingIndex = 0;
};

// The blocks of one kind on one device. The device's memory manager is reached through the
// blocks' own references, so that blocks left empty hold nothing of a device that went.
class Blocks final : public ResourceSlicer {
public:
    explicit Blocks(MeshBufferKind kind) : m_kind(kind) {}

    // Under g_mutex: a range of at least requested bytes, its start a multiple of alignment.
    ResourceRef take(Device& device, uint64_t requested, uint64_t alignment);
    void giveBack(ResourceHolder& holder) override;
    Block* blockOf(const softgpu::Resource* resource) {
        auto it = m_byResource.find(resource);
        return it == m_byResource.end() ? nullptr : it->second.get();
    }
    MeshBlockFigures figures() const {
        MeshBlockFigures f;
        for (const auto& e : m_byResource) {
            f.blockBytes += int64_t(kMeshBlockBytes);
            f.ranges += e.second->ranges;
        }
        return f;
    }

private:
    bool takeFrom(Block& block, uint64_t size, uint64_t alignment, HeapRange& out);

    MeshBufferKind m_kind;
    std::unordered_map<const softgpu::Resource*, std::unique_ptr<Block>> m_byResource;
    Block* m_last = nullptr;  // where the last range came from, tried first
};

std::mutex g_mutex;

// One set of blocks per device and kind. An entry outlives its device: empty, it holds nothing.
// Never destroyed, so that meshes still held when the process ends are not given back to
// memory managers that went before them.
Blocks& blocksOf(const Device& device, MeshBufferKind kind) {
    static auto* all = new std::map<std::pair<const Device*, int32_t>, std::unique_ptr<Blocks>>();
    std::unique_ptr<Blocks>& b = (*all)[{&device, int32_t(kind)}];
    if (!b) b = std::make_unique<Blocks>(kind);
    return *b;
}

bool Blocks::takeFrom(Block& block, uint64_t size, uint64_t alignment, HeapRange& out) {
    for (size_t i = 0; i < block.free.size(); ++i) {
        const HeapRange f = block.free[i];
        const int64_t start = int64_t(alignUp(uint64_t(f.begin), alignment));
        if (start + int64_t(size) > f.end) continue;
        out = {start, start + int64_t(size)};
        std::vector<HeapRange> left;
        if (f.begin < start) left.push_back({f.begin, start});
        if (out.end < f.end) left.push_back({out.end, f.end});
        block.free.erase(block.free.begin() + std::ptrdiff_t(i));
        block.free.insert(block.free.begin() + std::ptrdiff_t(i), left.begin(), left.end());
        ++block.ranges;
        return true;
    }
    return false;
}

ResourceRef Blocks::take(Device& device, uint64_t requested, uint64_t alignment) {
    const uint64_t size = alignUp(requested, kMeshRangeAlignment);
    HeapRange range;
    Block* block = m_last && takeFrom(*m_last, size, alignment, range) ? m_last : nullptr;
    for (auto it = m_byResource.begin(); !block && it != m_byResource.end(); ++it)
        if (it->second.get() != m_last && takeFrom(*it->second, size, alignment, range))
            block = it->second.get();
    if (!block) {
        auto fresh = std::make_unique<Block>();
        const KindTraits t = traitsOf(m_kind);
        memoryOf(device, t).newBufferResource(fresh->buffer, Forever, kMeshBlockBytes, nullptr, t.flags,
                                              t.blockState);
        if (!fresh->buffer) return ResourceRef();
        setResourceName(asD3D12Object(fresh->buffer), "Mesh buffers", t.suffix);
        fresh->free.push_back({0, int64_t(kMeshBlockBytes)});
        block = fresh.get();
        takeFrom(*block, size, alignment, range);
        m_byResource.emplace(block->buffer.resource(), std::move(fresh));
    }
    m_last = block;
    auto* holder = new ResourceHolder();
    holder->resource = block->buffer.getD3D12Resource();
    holder->range = range;
    holder->size = requested;
    holder->offset = uint64_t(range.begin);
    holder->slicer = this;
    return ResourceRef(holder);
}

void Blocks::giveBack(ResourceHolder& holder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = m_byResource.find(holder.resource.get());
    if (it == m_byResource.end()) return;
    Block& block = *it->second;
    HeapRange r = holder.range;
    auto& free = block.free;
    size_t i = 0;
    while (i < free.size() && free[i].end < r.begin) ++i;
    if (i < free.size() && free[i].end == r.begin) {
        free[i].end = r.end;
        if (i + 1 < free.size() && free[i + 1].begin == r.end) {
            free[i].end = free[i + 1].end;
            free.erase(free.begin() + std::ptrdiff_t(i + 1));
        }
    } else if (i < free.size() && free[i].begin == r.end) {
        free[i].begin = r.begin;
    } else {
        free.insert(free.begin() + std::ptrdiff_t(i), r);
    }
    if (--block.ranges > 0) return;
    // The last range went: the block goes back to the memory manager.
    if (m_last == &block) m_last = nullptr;
    m_byResource.erase(it);
}

}  // namespace

ResourceRef newMeshBuffer(Device& device, MeshBufferKind kind, uint64_t size, uint64_t alignment,
                          uint32_t tier) {
    if (size == 0) return ResourceRef();
    if (size > kLargestMeshRange) {
        ResourceRef own;
        const KindTraits t = traitsOf(kind);
        memoryOf(device, t).newBufferResource(own, tier, size, nullptr, t.flags, t.ownState);
        return own;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    return blocksOf(device, kind).take(device, size, alignUp(alignment, kMeshRangeAlignment));
}

void fillMeshBuffer(const ResourceRef& buffer, const void* data, uint64_t size) {
    softgpu::Resource* r = buffer.resource();
    if (!r) return;
    if (!buffer.isRange()) {
        fillBuffer(buffer.getD3D12Resource(), data, size);
        return;
    }
    // Other ranges of the block may be mapped on other threads at the same time: a map only
    // counts, and keeps what submitted copies have yet to read. Never past the range.
    if (size > buffer.holder()->size) {
        reportD3DError(softgpu::kErrorInvalidArg, "nebx::fillMeshBuffer", __LINE__);
        return;
    }
    fillBufferAt(buffer.getD3D12Resource(), buffer.offset(), data, size);
}

void openForCopies(CommandWrapper& w, const ResourceRef& buffer, std::vector<ResourceBarrier>& barriers) {
    softgpu::Resource* r = buffer.resource();
    if (!r) return;
    if (!buffer.isRange()) {
        w.transition(buffer.getD3D12Resource(), ResourceStates::GenericRead, ResourceStates::CopyDest);
        barriers.push_back(
            ResourceBarrier::makeTransition(r, ResourceStates::CopyDest, ResourceStates::GenericRead));
        return;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    Block* block = static_cast<Blocks*>(buffer.holder()->slicer)->blockOf(r);
    if (!block) return;
    // The list may be a new one at an old one's address: what counts is the barrier found there.
    if (block->closingList == &barriers && block->closingIndex < barriers.size() &&
        barriers[block->closingIndex].transition.resource == r &&
        barriers[block->closingIndex].transition.before == ResourceStates::CopyDest)
        return;
    // Between batches the block is in the common state, explicitly or by decay, and a copy
    // promotes it to copy destination: no transition opens it, so that copies whose batch
    // has not been closed yet find it still open.
    block->closingList = &barriers;
    block->closingIndex = barriers.size();
    barriers.push_back(ResourceBarrier::makeTransition(r, ResourceStates::CopyDest, ResourceStates::Common));
}

MemoryUsage meshBufferUsage(const softgpu::Ref<softgpu::Device>& device, const ResourceRef& buffer) {
    if (!buffer.isRange()) return getResourceAllocationInfo(device, buffer.getD3D12Resource());
    MemoryUsage u = getResourceAllocationInfo(device, buffer.getD3D12Resource());
    const ResourceHolder& h = *buffer.holder();
    const int64_t taken = h.range.end - h.range.begin;
    if (u.shared > 0) {
        u.shared = taken;
        u.sharedAlloced = int64_t(h.size);
    } else {
        u.dedicated = taken;
        u.dedicatedAlloced = int64_t(h.size);
    }
    return u;
}

MeshBlockFigures meshBlockFigures(const Device& device, MeshBufferKind kind) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return blocksOf(device, kind).figures();
}

}  // namespace nebx
