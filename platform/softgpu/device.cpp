/*
 * Creates the objects of one adapter, checks what callers ask for and passes objects between
 * devices. A create call first empties its out reference, then validates, takes storage where the
 * object has memory, and hands over the finished object last, so a failed call leaves the
 * reference empty. Heaps and resources reach their bytes through counted storage: a committed
 * resource gets its own, a placed one shares its heap's, and a heap or resource opened on a second
 * device shares the first one's. Shared handles live in one process-wide table under one mutex.
 */
#include "platform/softgpu/device.h"

#include <bit>
#include <mutex>
#include <unordered_map>

#include "platform/softgpu/command_list.h"
#include "platform/softgpu/command_queue.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/fence.h"
#include "platform/softgpu/heap.h"
#include "platform/softgpu/query_heap.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/validation.h"

namespace softgpu {

namespace {
// Process-wide table of shared handles; each entry holds its object.
std::mutex g_handleMutex;
// A function-local static is built on first use, so the table exists whenever it is asked for.
// Callers hold g_handleMutex for as long as they use the returned reference.
std::unordered_map<uintptr_t, Ref<Object>>& handleTable() {
    static std::unordered_map<uintptr_t, Ref<Object>> table;
    return table;
}
// Handles count up in steps of 4 (0x1000, 0x1004, 0x1008), so an issued handle is not null and
// closing one does not free its number for reuse. Read and advanced under g_handleMutex.
uintptr_t g_nextHandle = 0x1000;

// The reference is copied while the lock is held, so the object outlives a closeSharedHandle on
// another thread. An unknown or closed handle gives a null reference.
Ref<Object> lookupHandle(SharedHandle handle) {
    std::lock_guard<std::mutex> lock(g_handleMutex);
    auto it = handleTable().find(reinterpret_cast<uintptr_t>(handle));
    return it == handleTable().end() ? nullptr : it->second;
}

bool isTexture(const ResourceDesc& d) { return d.dimension != ResourceDimension::Buffer; }

// Asked for upload and read-back heaps only; every type other than Upload falls through to
// CopyDest, so the answer means nothing for a default heap.
ResourceStates requiredInitialState(HeapType type) {
    return type == HeapType::Upload ? ResourceStates::GenericRead : ResourceStates::CopyDest;
}
}  // namespace

// Custom properties count as local only with the L1 pool. Through kernelMemory the answer also
// decides which storage may ask for huge pages, so a change here moves more than the memory
// accounting.
MemorySegmentGroup segmentGroupOf(const HeapProperties& p) {
    if (p.type == HeapType::Default) return MemorySegmentGroup::Local;
    if (p.type == HeapType::Custom && p.memoryPoolPreference == MemoryPool::L1)
        return MemorySegmentGroup::Local;
    return MemorySegmentGroup::NonLocal;
}

namespace {
// Memory of the default heap is what the kernels read and write, from every worker at once: its
// large blocks ask for 2 MiB pages (see HeapStorage). A render's hits land all over the scene's
// geometry, and in 4 KiB pages nearly every one also missed the address cache. Upload and
// read-back memory is filled and read by the host a few KiB here and there, and keeps small pages.
bool kernelMemory(const HeapProperties& p) { return segmentGroupOf(p) == MemorySegmentGroup::Local; }
}  // namespace

Device::Device(Adapter* adapter) : m_adapter(adapter), m_nodeCount(adapter->config().nodeCount) {}

// The body runs before the members are destroyed, so m_adapter still holds the adapter during this
// call.
Device::~Device() { m_adapter->deviceGone(this); }

Result Device::getDeviceRemovedReason() const { return m_adapter->config().deviceRemovedReason; }

Result Device::checkFeatureSupport(FeatureDataOptions5& out) const {
    const AdapterConfig& c = m_adapter->config();
    // A configured failure returns before out is touched. On success the fields other than the ray
    // tracing tier go back to their defaults.
    if (failed(c.featureSupportResult)) return c.featureSupportResult;
    out = FeatureDataOptions5{};
    out.raytracingTier = c.raytracingTier;
    return kOk;
}

// With two nodes the full mask is 0b11: 0b10 passes either way, 0b11 passes only when single is
// false, and 0b100 names a node that does not exist. Zero passes even with single set.
bool Device::isValidNodeMask(uint32_t mask, bool single) const {
    if (mask == 0) return true;
    if (mask & ~getAllNodesMask()) return false;
    return !single || std::popcount(mask) == 1;
}

// The three fixed heap types imply their page property and pool, so both must be left Unknown; a
// custom heap implies neither, so both must be named.
Result Device::checkHeapProperties(const HeapProperties& p) const {
    switch (p.type) {
        case HeapType::Default:
        case HeapType::Upload:
        case HeapType::Readback:
            if (p.cpuPageProperty != CpuPageProperty::Unknown ||
                p.memoryPoolPreference != MemoryPool::Unknown)
                return kErrorInvalidArg;
            break;
        case HeapType::Custom:
            if (p.cpuPageProperty == CpuPageProperty::Unknown ||
                p.memoryPoolPreference == MemoryPool::Unknown)
                return kErrorInvalidArg;
            // Memory in the L1 pool has no processor access, so a custom heap there must say
            // NotAvailable.
            if (p.memoryPoolPreference == MemoryPool::L1 &&
                p.cpuPageProperty != CpuPageProperty::NotAvailable)
                return kErrorInvalidArg;
            break;
        default:
            return kErrorInvalidArg;
    }
    if (!isValidNodeMask(p.creationNodeMask, true) || !isValidNodeMask(p.visibleNodeMask, false))
        return kErrorInvalidArg;
    // A creation mask of 0 stands for node 0, which is bit 1. So creation 0 with visible 0b10 is
    // refused, because the heap would not be visible on the node it lives on; a visible mask of 0
    // skips the test.
    uint32_t creation = p.creationNodeMask ? p.creationNodeMask : 1u;
    if (p.visibleNodeMask && !(p.visibleNodeMask & creation)) return kErrorInvalidArg;
    return kOk;
}

// ---- Work submission ------------------------------------------------------------------

Result Device::createCommandQueue(const CommandQueueDesc& desc, Ref<CommandQueue>& out) {
    out.reset();
    if (desc.type == CommandListType::Bundle || static_cast<uint32_t>(desc.type) > 3) return kErrorInvalidArg;
    if (!isValidNodeMask(desc.nodeMask, true)) return kErrorInvalidArg;
    out = Ref<CommandQueue>::adopt(new CommandQueue(this, desc));
    return kOk;
}

Result Device::createCommandAllocator(CommandListType type, Ref<CommandAllocator>& out) {
    out.reset();
    if (type == CommandListType::Bundle || static_cast<uint32_t>(type) > 3) return kErrorInvalidArg;
    out = Ref<CommandAllocator>::adopt(new CommandAllocator(this, type));
    return kOk;
}

Result Device::createCommandList(uint32_t nodeMask, CommandListType type, CommandAllocator* allocator,
                                 Ref<CommandList>& out) {
    out.reset();
    if (!allocator) return kErrorPointer;
    if (type == CommandListType::Bundle || static_cast<uint32_t>(type) > 3) return kErrorInvalidArg;
    if (!isValidNodeMask(nodeMask, true) || allocator->type() != type) return kErrorInvalidArg;
    Ref<CommandList> list = Ref<CommandList>::adopt(new CommandList(this, nodeMask, type));
    // The new list is opened on the allocator before the caller sees it. If that fails, the local
    // reference drops the list and out stays empty.
    Result r = list->reset(allocator);
    if (failed(r)) return r;
    out = list;
    return kOk;
}

Result Device::createFence(uint64_t initialValue, FenceFlags flags, Ref<Fence>& out) {
    out.reset();
    if (any(flags & ~(FenceFlags::Shared | FenceFlags::SharedCrossAdapter | FenceFlags::NonMonitored)))
        return kErrorInvalidArg;
    // Cross-adapter sharing widens plain sharing and does not replace it, so SharedCrossAdapter
    // without Shared is refused. createSharedHandle relies on this, as it looks at the Shared flag
    // alone for a fence.
    if (any(flags & FenceFlags::SharedCrossAdapter) && !any(flags & FenceFlags::Shared))
        return kErrorInvalidArg;
    out = Ref<Fence>::adopt(new Fence(this, initialValue, flags));
    return kOk;
}

Result Device::createQueryHeap(const QueryHeapDesc& desc, Ref<QueryHeap>& out) {
    out.reset();
    // Arguments are checked before the type, so an empty heap of an unsupported type reports an
    // invalid argument, not a missing feature.
    if (desc.count == 0 || !isValidNodeMask(desc.nodeMask, true)) return kErrorInvalidArg;
    if (desc.type != QueryHeapType::Timestamp && desc.type != QueryHeapType::CopyQueueTimestamp)
        return kErrorNotImplemented;
    out = Ref<QueryHeap>::adopt(new QueryHeap(this, desc));
    return kOk;
}

// ---- Memory ---------------------------------------------------------------------------

Result Device::createHeap(const HeapDesc& desc, Ref<Heap>& out) {
    out.reset();
    if (desc.sizeInBytes == 0) return kErrorInvalidArg;
    if (desc.alignment != 0 && desc.alignment != kDefaultResourcePlacementAlignment &&
        desc.alignment != kDefaultMsaaResourcePlacementAlignment)
        return kErrorInvalidArg;
    Result r = checkHeapProperties(desc.properties);
    if (failed(r)) return r;
    detail::HeapStorage* storage = nullptr;
    // Huge pages need both conditions: memory the kernels use and a size that fits them.
    // Validation is finished by now, so a refused description never takes storage.
    r = detail::HeapStorage::create(
        m_adapter.get(), segmentGroupOf(desc.properties), desc.sizeInBytes, &storage,
        kernelMemory(desc.properties) && detail::HeapStorage::fitsHugePages(desc.sizeInBytes));
    if (failed(r)) return r;
    HeapDesc d = desc;
    // The heap keeps the alignment in effect, not the 0 the caller passed, so its description
    // reads the same as one that named the default.
    if (d.alignment == 0) d.alignment = kDefaultResourcePlacementAlignment;
    out = Ref<Heap>::adopt(new Heap(this, d, detail::StorageRef(storage), false));
    return kOk;
}

Result Device::createCommittedResource(const HeapProperties& properties, HeapFlags heapFlags,
                                       const ResourceDesc& desc, ResourceStates initialState,
                                       Ref<Resource>& out) {
    out.reset();
    Result r = checkHeapProperties(properties);
    if (failed(r)) return r;
    r = validateResourceDesc(desc);
    if (failed(r)) return r;
    if (isTexture(desc) && (properties.type == HeapType::Upload || properties.type == HeapType::Readback))
        return kErrorInvalidArg;
    // The deny flags say what may be placed in a heap, which has no meaning for a heap made for a
    // single resource.
    if (any(heapFlags &
            (HeapFlags::DenyBuffers | HeapFlags::DenyRtDsTextures | HeapFlags::DenyNonRtDsTextures)))
        return kErrorInvalidArg;
    // A wrong initial state is reported but does not stop the creation; the resource keeps the
    // state the caller gave.
    if ((properties.type == HeapType::Upload || properties.type == HeapType::Readback) &&
        initialState != requiredInitialState(properties.type) && validationEnabled())
        reportValidationError("committed resource on a %s heap created in state 0x%X",
                              properties.type == HeapType::Upload ? "upload" : "read-back",
                              static_cast<unsigned>(initialState));
    ResourceAllocationInfo info = resourceAllocationInfo(desc);
    detail::HeapStorage* storage = nullptr;
    // Render targets and unordered-access resources are first touched by every worker at once,
    // whatever their size; what the kernels only read takes huge pages where they fit it.
    const bool gpuWritten =
        any(desc.flags & (ResourceFlags::AllowRenderTarget | ResourceFlags::AllowDepthStencil |
                          ResourceFlags::AllowUnorderedAccess));
    r = detail::HeapStorage::create(
        m_adapter.get(), segmentGroupOf(properties), info.sizeInBytes, &storage,
        kernelMemory(properties) && (gpuWritten || detail::HeapStorage::fitsHugePages(info.sizeInBytes)));
    if (failed(r)) return r;
    // No heap and offset 0: the storage belongs to this resource alone. The null heap is also what
    // lets createSharedHandle accept it.
    out = Ref<Resource>::adopt(new Resource(this, desc, properties, heapFlags, nullptr,
                                            detail::StorageRef(storage), 0, initialState));
    return kOk;
}

Result Device::createPlacedResource(Heap* heap, uint64_t offset, const ResourceDesc& desc,
                                    ResourceStates initialState, Ref<Resource>& out) {
    out.reset();
    if (!heap) return kErrorPointer;
    if (heap->device() != this) return kErrorInvalidArg;
    Result r = validateResourceDesc(desc);
    if (failed(r)) return r;
    const HeapDesc& hd = heap->desc();
    if (offset % kDefaultResourcePlacementAlignment != 0) return kErrorInvalidArg;
    if (isTexture(desc)) {
        if (hd.properties.type == HeapType::Upload || hd.properties.type == HeapType::Readback)
            return kErrorInvalidArg;
        // A texture is tested against the one deny flag of its kind: render targets and depth
        // textures against DenyRtDsTextures, the others against DenyNonRtDsTextures.
        bool rtds = any(desc.flags & (ResourceFlags::AllowRenderTarget | ResourceFlags::AllowDepthStencil));
        if (any(hd.flags & (rtds ? HeapFlags::DenyRtDsTextures : HeapFlags::DenyNonRtDsTextures)))
            return kErrorInvalidArg;
    } else if (any(hd.flags & HeapFlags::DenyBuffers)) {
        return kErrorInvalidArg;
    }
    ResourceAllocationInfo info = resourceAllocationInfo(desc);
    // Testing the offset first keeps the subtraction from wrapping, and no sum is formed that
    // could overflow. In a heap of 131072 bytes, offset 65536 leaves room for exactly 65536.
    if (offset > heap->storage()->size() || info.sizeInBytes > heap->storage()->size() - offset)
        return kErrorInvalidArg;
    detail::StorageRef storage(heap->storage());
    // The heap keeps its own reference to the storage, so the resource needs one more. Without it
    // the two would release a single reference twice.
    storage->addRef();
    out = Ref<Resource>::adopt(
        new Resource(this, desc, hd.properties, hd.flags, heap, storage, offset, initialState));
    return kOk;
}

ResourceAllocationInfo Device::getResourceAllocationInfo(uint32_t, uint32_t numDescs,
                                                         const ResourceDesc* descs) const {
    ResourceAllocationInfo total{0, kDefaultResourcePlacementAlignment};
    for (uint32_t i = 0; i < numDescs; ++i) {
        ResourceAllocationInfo one = resourceAllocationInfo(descs[i]);
        if (one.sizeInBytes == UINT64_MAX) return {UINT64_MAX, kDefaultResourcePlacementAlignment};
        // Each description starts at the running total rounded up to its alignment: after 70000
        // bytes, one aligned to 65536 starts at 131072. The end is not rounded, and no
        // descriptions give a size of 0.
        total.sizeInBytes = alignUp(total.sizeInBytes, one.alignment) + one.sizeInBytes;
    }
    return total;
}

void Device::getCopyableFootprints(const ResourceDesc& desc, uint32_t first, uint32_t num,
                                   uint64_t baseOffset, PlacedSubresourceFootprint* layouts,
                                   uint32_t* numRows, uint64_t* rowSizeInBytes, uint64_t* totalBytes) const {
    // One invalid description or a range past the last subresource spoils the whole answer: the
    // loop still runs, but fills offsets, row counts and sizes with their maximum values.
    bool valid = succeeded(validateResourceDesc(desc)) && first + num <= subresourceCount(desc);
    uint64_t end = 0;
    // Footprints of subresources in a buffer start at baseOffset; each keeps its own
    // 512-byte placement, the same spacing as in texture memory.
    uint64_t firstOffset = valid ? subresourceLayout(desc, first).offset : 0;
    for (uint32_t i = 0; i < num; ++i) {
        SubresourceLayout l = valid ? subresourceLayout(desc, first + i) : SubresourceLayout{};
        // Subtracting firstOffset makes the first requested subresource land on the aligned base.
        // With baseOffset 512 and texture offsets 4096 and 6144, the footprints start at 512 and
        // 2560.
        uint64_t offset =
            valid ? alignUp(baseOffset, kTextureDataPlacementAlignment) + l.offset - firstOffset : UINT64_MAX;
        if (layouts) {
            layouts[i].offset = offset;
            layouts[i].footprint = {
                desc.dimension == ResourceDimension::Buffer ? Format::Unknown : desc.format, l.width,
                l.height, l.depth, l.rowPitch};
        }
        if (numRows) numRows[i] = valid ? l.numRows : UINT32_MAX;
        if (rowSizeInBytes) rowSizeInBytes[i] = valid ? l.rowBytes : UINT64_MAX;
        if (valid) end = offset + l.usedBytes();
    }
    // Measured from baseOffset as given, so padding before the first footprint counts too: a base
    // of 100 is aligned to 512 and adds 412 bytes.
    if (totalBytes) *totalBytes = valid ? end - baseOffset : UINT64_MAX;
}

// ---- Sharing --------------------------------------------------------------------------

Result Device::createSharedHandle(Object* object, const void*, uint32_t, const wchar_t*,
                                  SharedHandle* handle) {
    if (!handle) return kErrorPointer;
    *handle = nullptr;
    if (!object) return kErrorPointer;
    // An object of a type not named below stays unshareable. A placed resource is refused as well;
    // its heap is what can be shared.
    bool shareable = false;
    if (auto* f = dynamic_cast<Fence*>(object))
        shareable = any(f->flags() & FenceFlags::Shared);
    else if (auto* h = dynamic_cast<Heap*>(object))
        shareable = any(h->desc().flags & (HeapFlags::Shared | HeapFlags::SharedCrossAdapter));
    else if (auto* r = dynamic_cast<Resource*>(object))
        shareable = !r->heap() &&
                    (r->m_heapFlags & (HeapFlags::Shared | HeapFlags::SharedCrossAdapter)) != HeapFlags::None;
    if (!shareable) return kErrorInvalidArg;
    std::lock_guard<std::mutex> lock(g_handleMutex);
    uintptr_t id = g_nextHandle;
    g_nextHandle += 4;
    // The entry takes its own reference, so the object lives until closeSharedHandle even if its
    // creator lets go. Sharing an object twice gives two handles that are closed separately.
    handleTable().emplace(id, Ref<Object>(object));
    *handle = reinterpret_cast<SharedHandle>(id);
    return kOk;
}

bool closeSharedHandle(SharedHandle handle) {
    // Declared before the lock, so destroyed after it. If this was the last reference, the
    // object's destructor then runs without g_handleMutex held.
    Ref<Object> held;  // released outside the lock
    std::lock_guard<std::mutex> lock(g_handleMutex);
    auto it = handleTable().find(reinterpret_cast<uintptr_t>(handle));
    if (it == handleTable().end()) return false;
    held = std::move(it->second);
    handleTable().erase(it);
    return true;
}

Result Device::openSharedHandle(SharedHandle handle, Ref<Heap>& out) {
    out.reset();
    Ref<Heap> heap = lookupHandle(handle).as<Heap>();
    if (!heap) return kErrorInvalidArg;
    // Another device of the same adapter needs no extra flag; a device of another adapter needs
    // SharedCrossAdapter.
    if (heap->device()->adapter() != m_adapter.get() &&
        !any(heap->desc().flags & HeapFlags::SharedCrossAdapter))
        return kErrorInvalidArg;
    // The creating device gets its own object back. Any other device gets a new Heap over the same
    // storage, so bytes written through one are seen through the other.
    if (heap->device() == this) {
        out = heap;
        return kOk;
    }
    detail::StorageRef storage(heap->storage());
    storage->addRef();
    out = Ref<Heap>::adopt(new Heap(this, heap->desc(), storage, true));
    return kOk;
}

Result Device::openSharedHandle(SharedHandle handle, Ref<Resource>& out) {
    out.reset();
    Ref<Resource> r = lookupHandle(handle).as<Resource>();
    if (!r) return kErrorInvalidArg;
    if (r->device()->adapter() != m_adapter.get() && !any(r->m_heapFlags & HeapFlags::SharedCrossAdapter))
        return kErrorInvalidArg;
    if (r->device() == this) {
        out = r;
        return kOk;
    }
    // The second object has its own device but the same storage and offset. It starts from the
    // recorded initial state.
    out = Ref<Resource>::adopt(new Resource(this, r->m_desc, r->m_heapProperties, r->m_heapFlags, nullptr,
                                            r->m_storage, r->m_offset, r->m_initialState));
    return kOk;
}

Result Device::openSharedHandle(SharedHandle handle, Ref<Fence>& out) {
    out.reset();
    Ref<Fence> f = lookupHandle(handle).as<Fence>();
    if (!f) return kErrorInvalidArg;
    if (f->device()->adapter() != m_adapter.get() && !any(f->flags() & FenceFlags::SharedCrossAdapter))
        return kErrorInvalidArg;
    out = f;  // one fence object, whichever device waits on or signals it
    return kOk;
}

bool resolveGpuVirtualAddress(uint64_t address, Ref<Resource>& resource, uint64_t& offset) {
    resource.reset();
    uint64_t storageOffset = 0;
    // The reference keeps the storage alive while its resource is looked up and the offset
    // computed.
    detail::StorageRef storage(detail::findStorage(address, &storageOffset));
    if (!storage) return false;
    resource = storage->findResource(storageOffset);
    if (!resource) return false;
    // The address is first an offset into the storage, then into the resource: 70000 into the
    // storage, with a resource placed at 65536, gives 4464. On failure offset is left unwritten
    // and resource is null.
    offset = storageOffset - resource->storageOffset();
    return true;
}

}  // namespace softgpu
