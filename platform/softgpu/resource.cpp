#include "platform/softgpu/resource.h"

#include <algorithm>
#include <cstring>

#include "platform/softgpu/detail/acceleration_structure_data.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/heap.h"
#include "platform/softgpu/validation.h"

namespace softgpu {

Resource::Resource(Device* device, const ResourceDesc& desc, const HeapProperties& properties,
                   HeapFlags heapFlags, Heap* heap, detail::StorageRef storage, uint64_t offset,
                   ResourceStates initialState)
    : m_device(device),
      m_desc(desc),
      m_heapProperties(properties),
      m_heapFlags(heapFlags),
      m_heap(heap),
      m_storage(std::move(storage)),
      m_offset(offset),
      m_data(m_storage->base() + offset),
      m_dataSize(resourceDataSize(desc)),
      m_initialState(initialState) {
    if (m_desc.dimension != ResourceDimension::Buffer && m_desc.mipLevels == 0)
        m_desc.mipLevels = static_cast<uint16_t>(mipLevelCount(m_desc));
    uint32_t count = softgpu::subresourceCount(m_desc);
    m_layouts.reserve(count);
    for (uint32_t i = 0; i < count; ++i) m_layouts.push_back(subresourceLayout(m_desc, i));
    detail::SubresourceState s;
    s.state = initialState;
    m_states.assign(count, s);
    m_storage->addResource(this);
}

Resource::~Resource() {
    m_storage->removeResource(this);
    // A top level whose build found no memory here is gone with its buffer.
    if (const uint64_t address = getGpuVirtualAddress())
        detail::forgetLostTopLevelsIn(this, address, address + std::max<uint64_t>(m_dataSize, 1));
}

void detail::noteRecordingHold(Object* object, int delta) {
    if (auto* r = dynamic_cast<Resource*>(object))
        r->m_recordingHolds.fetch_add(static_cast<uint32_t>(delta));
}

Result Resource::getHeapProperties(HeapProperties* properties, HeapFlags* flags) const {
    if (properties) *properties = m_heapProperties;
    if (flags) *flags = m_heapFlags;
    return kOk;
}

uint64_t Resource::getGpuVirtualAddress() const {
    return m_desc.dimension == ResourceDimension::Buffer ? reinterpret_cast<uint64_t>(m_data) : 0;
}

bool Resource::isCpuWritable() const {
    switch (m_heapProperties.type) {
        case HeapType::Upload:
            return true;
        case HeapType::Custom:
            return m_heapProperties.cpuPageProperty != CpuPageProperty::NotAvailable;
        default:
            return false;
    }
}

bool Resource::isCpuReadable() const {
    return m_heapProperties.type == HeapType::Readback || isCpuWritable();
}

namespace {
struct MapFailure {
    std::mutex mutex;
    HeapType type = HeapType::Default;
    Result result = kOk;
    uint32_t successesLeft = 0;
};
MapFailure g_mapFailure;
std::atomic<bool> g_mapFailureArmed{false};

// The switched-on failure for a map of a resource on a heap of the type, or kOk.
Result forcedMapResult(HeapType type) {
    if (!g_mapFailureArmed.load(std::memory_order_acquire)) return kOk;
    std::lock_guard<std::mutex> lock(g_mapFailure.mutex);
    if (g_mapFailure.type != type || !failed(g_mapFailure.result)) return kOk;
    if (g_mapFailure.successesLeft > 0) {
        --g_mapFailure.successesLeft;
        return kOk;
    }
    return g_mapFailure.result;
}
}  // namespace

void setMapResult(HeapType type, Result result, uint32_t successesFirst) {
    std::lock_guard<std::mutex> lock(g_mapFailure.mutex);
    g_mapFailure.type = type;
    g_mapFailure.result = result;
    g_mapFailure.successesLeft = successesFirst;
    g_mapFailureArmed.store(failed(result), std::memory_order_release);
}

Result Resource::map(uint32_t subresource, const Range*, void** data) {
    if (data) *data = nullptr;
    if (!isCpuReadable()) {
        if (validationEnabled())
            reportValidationError("map of resource '%s' whose heap is not CPU-visible", name().c_str());
        return kErrorInvalidArg;
    }
    if (subresource >= subresourceCount()) return kErrorInvalidArg;
    if (Result forced = forcedMapResult(m_heapProperties.type); failed(forced)) return forced;
    // A CPU write may follow: keep what submitted copies have yet to read.
    if (m_hasPendingReads.load(std::memory_order_acquire)) snapshotPendingReads();
    m_mapCount.fetch_add(1, std::memory_order_relaxed);
    if (data) *data = m_data + m_layouts[subresource].offset;
    return kOk;
}

void Resource::unmap(uint32_t subresource, const Range*) {
    if (subresource >= subresourceCount() || m_mapCount.load(std::memory_order_relaxed) <= 0) {
        if (validationEnabled())
            reportValidationError("unmap of resource '%s' that is not mapped", name().c_str());
        return;
    }
    m_mapCount.fetch_sub(1, std::memory_order_relaxed);
}

void Resource::addPendingRead(uint64_t ticket, uint64_t begin, uint64_t end) {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    m_pendingReads.push_back({ticket, begin, end, {}, false});
    m_hasPendingReads.store(true, std::memory_order_release);
}

void Resource::dropPendingRead(uint64_t ticket) {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    for (size_t i = 0; i < m_pendingReads.size(); ++i)
        if (m_pendingReads[i].ticket == ticket) {
            m_pendingReads.erase(m_pendingReads.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    m_hasPendingReads.store(!m_pendingReads.empty(), std::memory_order_release);
}

void Resource::snapshotPendingReads() {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    for (PendingRead& p : m_pendingReads) {
        if (p.hasSnapshot) continue;
        p.snapshot.assign(m_data + p.begin, m_data + p.end);
        p.hasSnapshot = true;
    }
}

}  // namespace softgpu
