/*
 * Connects the renderer's device to CUDA: it loads the driver, shares buffers and the queue's
 * fence, and orders the work of both sides around a denoise. loadCuda comes first, then
 * importFence; each GPU denoise then puts its stream work between beginGpuDenoise and
 * endGpuDenoise. Mapped buffers stay in a per-instance cache, keyed by resource, until
 * releaseInteropCache. The driver's entry points sit in one table shared by all instances, and
 * calls that need a current context are bracketed by pushContext and a pop, usually through
 * CudaContextScope.
 */
#include <algorithm>
#include <cstring>

#include "platform/softgpu/command_queue.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/fence.h"
#include "platform/softgpu/resource.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/passes/cuda_interop.h"
#include "src/passes/denoiser.h"
#include "src/passes/render_pass_helper.h"

namespace nebx {

namespace {

// Written by every load with the same values; read by all instances.
CudaEntryPoints g_cuda;

// F is deduced from the field being filled, so the cast always yields that field's type. A missing
// export gives null and false.
template <class F>
bool resolve(kxnv::ModuleHandle module, const char* name, F& out) {
    out = reinterpret_cast<F>(kxnv::getDriverProc(module, name));
    return out != nullptr;
}

// Stops at the first missing name and may leave e partly filled. The _v2 names are the driver's
// current exports; the same names without the suffix have an older signature, so the suffix must
// stay.
bool resolveAll(kxnv::ModuleHandle m, CudaEntryPoints& e) {
    return resolve(m, "cuInit", e.cuInit) && resolve(m, "cuDeviceGetCount", e.cuDeviceGetCount) &&
           resolve(m, "cuDeviceGet", e.cuDeviceGet) && resolve(m, "cuDeviceGetLuid", e.cuDeviceGetLuid) &&
           resolve(m, "cuDevicePrimaryCtxRetain", e.cuDevicePrimaryCtxRetain) &&
           resolve(m, "cuDevicePrimaryCtxRelease", e.cuDevicePrimaryCtxRelease) &&
           resolve(m, "cuCtxPushCurrent_v2", e.cuCtxPushCurrent) &&
           resolve(m, "cuCtxPopCurrent_v2", e.cuCtxPopCurrent) &&
           resolve(m, "cuCtxSynchronize", e.cuCtxSynchronize) && resolve(m, "cuStreamCreate", e.cuStreamCreate) &&
           resolve(m, "cuStreamDestroy_v2", e.cuStreamDestroy) && resolve(m, "cuMemAlloc_v2", e.cuMemAlloc) &&
           resolve(m, "cuMemFree_v2", e.cuMemFree) &&
           resolve(m, "cuImportExternalMemory", e.cuImportExternalMemory) &&
           resolve(m, "cuExternalMemoryGetMappedBuffer", e.cuExternalMemoryGetMappedBuffer) &&
           resolve(m, "cuDestroyExternalMemory", e.cuDestroyExternalMemory) &&
           resolve(m, "cuImportExternalSemaphore", e.cuImportExternalSemaphore) &&
           resolve(m, "cuDestroyExternalSemaphore", e.cuDestroyExternalSemaphore) &&
           resolve(m, "cuSignalExternalSemaphoresAsync", e.cuSignalExternalSemaphoresAsync) &&
           resolve(m, "cuWaitExternalSemaphoresAsync", e.cuWaitExternalSemaphoresAsync);
}

}  // namespace

// Refers to the live table, so a later load shows through a reference taken earlier.
const CudaEntryPoints& cudaEntryPoints() { return g_cuda; }

// The key is the raw resource pointer. Each entry's reference keeps its resource alive, so the
// address cannot pass to another buffer while it is a key.
struct CudaDenoiser::InteropCache {
    TsUtils::PtrHashMap<CudaInteropEntry> map{10, 0.8f, 0.25f};
};

CudaDenoiser::CudaDenoiser() : m_interopCache(std::make_unique<InteropCache>()) {}

CudaDenoiser::~CudaDenoiser() {
    // The derived classes release their imports; anything left is freed here, not leaked.
    if (m_interopCache->map.count()) releaseInteropCache();
    // The order matters: the stream lives in the context, and every call here jumps into the
    // library, so the library is freed last.
    if (m_library) {
        if (m_semaphore) g_cuda.cuDestroyExternalSemaphore(m_semaphore);
        if (m_stream) g_cuda.cuStreamDestroy(m_stream);
        if (m_cudaDevice >= 0 && m_context) g_cuda.cuDevicePrimaryCtxRelease(m_cudaDevice);
        kxnv::freeDriverModule(m_library);
    }
}

void CudaDenoiser::getScratch(kxnv::CuDevicePtr& scratch, uint64_t& size) const {
    scratch = 0;
    size = 0;
}

uint64_t CudaDenoiser::memoryInUse() const { return 0; }

void CudaDenoiser::getRenderSize(int32_t outputWidth, int32_t outputHeight, int32_t& renderWidth,
                                 int32_t& renderHeight) const {
    renderWidth = outputWidth;
    renderHeight = outputHeight;
}

bool CudaDenoiser::checkCuda(kxnv::CuResult result, const char* call) {
    if (result == kxnv::kCuSuccess) return true;
    logError("Denoiser CUDA Error #%d (%s)", int(result), call);
    return false;
}

// Needs m_device to be set. CUDA can share buffers and a fence only with the GPU that owns them,
// so the device is matched by adapter LUID and not simply taken as the first one.
bool CudaDenoiser::loadCuda() {
    if (!m_device) return false;
    if (m_context && m_stream) return true;  // loaded before: the context is retained once
    if (!m_library) m_library = kxnv::loadDriverModule("nvcuda.dll");
    if (!m_library) return false;
    // Resolved into a local table, so a failed attempt does not damage the entry points other
    // instances are using.
    CudaEntryPoints entries;
    if (!resolveAll(m_library, entries)) return false;
    g_cuda = entries;
    if (!checkCuda(g_cuda.cuInit(0), "cuInit")) return false;
    const softgpu::Luid luid = m_device->device->getAdapterLuid();
    char adapterLuid[8];
    // CUDA reports a LUID as eight raw bytes, low part first. A low part of 0x00012345 with a high
    // part of 0 becomes 45 23 01 00 00 00 00 00 on a little-endian machine, which memcmp can
    // compare.
    std::memcpy(adapterLuid, &luid.lowPart, 4);
    std::memcpy(adapterLuid + 4, &luid.highPart, 4);
    int count = 0;
    if (!checkCuda(g_cuda.cuDeviceGetCount(&count), "cuDeviceGetCount")) return false;
    for (int ordinal = 0; ordinal < count; ++ordinal) {
        kxnv::CuDevice device = -1;
        if (!checkCuda(g_cuda.cuDeviceGet(&device, ordinal), "cuDeviceGet")) return false;
        char deviceLuid[8] = {};
        unsigned int nodeMask = 0;
        if (!checkCuda(g_cuda.cuDeviceGetLuid(deviceLuid, &nodeMask, device), "cuDeviceGetLuid")) return false;
        if (std::memcmp(deviceLuid, adapterLuid, 8) != 0) continue;
        if (!checkCuda(g_cuda.cuDevicePrimaryCtxRetain(&m_context, device), "cuDevicePrimaryCtxRetain")) {
            m_context = nullptr;
            return false;
        }
        m_cudaDevice = device;
        if (!pushContext()) return false;
        // Created only after the push succeeded; it pops the context on both returns below.
        CudaContextScope scope(false);
        if (!checkCuda(g_cuda.cuStreamCreate(&m_stream, 0), "fcuStreamCreate")) {
            m_stream = nullptr;
            return false;
        }
        return true;
    }
    // No CUDA device has this adapter's LUID, as when the renderer runs on another vendor's GPU.
    // Nothing is logged for that.
    return false;
}

// True means one context was pushed and one pop is owed; false means nothing was pushed.
bool CudaDenoiser::pushContext() {
    if (!m_context || !g_cuda.cuCtxPushCurrent) return false;
    return checkCuda(g_cuda.cuCtxPushCurrent(m_context), "cuCtxPushCurrent_v2");
}

CudaContextScope::~CudaContextScope() {
    if (!m_skip && g_cuda.cuCtxPopCurrent) g_cuda.cuCtxPopCurrent(nullptr);
}

bool CudaDenoiser::importFence() {
    if (!m_device || !m_library) return false;
    softgpu::SharedHandle handle = m_device->getSharedFenceHandle();
    if (!handle) return false;
    kxnv::CuExternalSemaphoreHandleDesc desc;
    desc.type = kxnv::kCuExternalSemaphoreD3D12Fence;
    desc.handle = handle;
    const bool ok = checkCuda(g_cuda.cuImportExternalSemaphore(&m_semaphore, &desc), "cuImportExternalSemaphore");
    // CUDA does not take ownership of the handle, so it is closed whether or not the import
    // worked; the semaphore does not depend on it afterwards.
    softgpu::closeSharedHandle(handle);
    // A null semaphore makes beginGpuDenoise refuse and the destructor skip it.
    if (!ok) m_semaphore = nullptr;
    return ok;
}

bool CudaDenoiser::importBuffer(const TrackedResource& buffer, CudaInteropEntry& entry) {
    // Cleared first, so each failing return hands back an empty entry.
    entry = CudaInteropEntry{};
    if (!buffer.resource || !m_device || !m_library) return false;
    TsUtils::PtrHashMap<CudaInteropEntry>& cache = m_interopCache->map;
    const void* key = buffer.resource.get();
    const uint32_t found = cache.find(key);
    // find returns the capacity when the key is absent.
    if (found != cache.capacity()) {
        entry = cache.valueAt(found);
        // The cached record keeps the state from the time of the import; the caller's record has
        // the current one.
        entry.buffer.state = buffer.state;
        return true;
    }
    // Any failure leaves nothing open and nothing cached; the frame's denoise then skips.
    auto fail = [&](kxnv::CuResult result, const char* what) {
        // The flag is shared with chooseInputSet, so an import that fails there logs one line, not
        // two. releaseInteropCache re-arms it.
        if (!m_importFailed) logError("Denoiser CUDA Error #%d (%s)", int(result), what);
        m_importFailed = true;
        return false;
    };
    const softgpu::ResourceDesc desc = buffer.resource->getDesc();
    const uint64_t size = m_device->device->getResourceAllocationInfo(0, 1, &desc).sizeInBytes;
    // UINT64_MAX is how D3D12 reports a description it cannot size.
    if (size == 0 || size == UINT64_MAX) return fail(kxnv::kCuErrorInvalidValue, "resource allocation size");
    softgpu::SharedHandle handle = nullptr;
    if (softgpu::failed(m_device->device->createSharedHandle(buffer.resource.get(), nullptr, softgpu::kGenericAll,
                                                             nullptr, &handle)) ||
        !handle)
        return fail(kxnv::kCuErrorInvalidHandle, "shared handle");
    kxnv::CuExternalMemoryHandleDesc memoryDesc;
    memoryDesc.type = kxnv::kCuExternalMemoryD3D12Resource;
    memoryDesc.handle = handle;
    memoryDesc.size = size;
    // CUDA requires the dedicated flag for handles of the D3D12 resource type.
    memoryDesc.flags = kxnv::kCuExternalMemoryDedicated;
    kxnv::CuExternalMemory memory = nullptr;
    kxnv::CuResult result = g_cuda.cuImportExternalMemory(&memory, &memoryDesc);
    if (result != kxnv::kCuSuccess) {
        softgpu::closeSharedHandle(handle);
        return fail(result, "cuImportExternalMemory");
    }
    // The mapping covers the resource's own bytes, not the allocation's padding.
    kxnv::CuExternalMemoryBufferDesc bufferDesc;
    bufferDesc.offset = 0;
    // With an allocation of 65536 bytes and 4096 bytes of data, 4096 bytes are mapped.
    bufferDesc.size = std::min<uint64_t>(size, buffer.resource->dataSize());
    kxnv::CuDevicePtr pointer = 0;
    result = g_cuda.cuExternalMemoryGetMappedBuffer(&pointer, memory, &bufferDesc);
    softgpu::closeSharedHandle(handle);
    if (result != kxnv::kCuSuccess || !pointer) {
        // The import succeeded but is not cached yet, so nothing else would free it.
        g_cuda.cuDestroyExternalMemory(memory);
        return fail(result, "cuExternalMemoryGetMappedBuffer");
    }
    entry.buffer = buffer;
    entry.memory = memory;
    entry.pointer = pointer;
    // Entries are plain copies of the handles and do not free them; the cache is the owner. Copies
    // in input sets therefore share one mapping.
    cache.insert(key, entry);
    return true;
}

void CudaDenoiser::transitionRecord(TrackedResource& resource, softgpu::ResourceStates state) {
    if (!resource.resource) return;
    // The helper takes the record itself; without one, the barrier is issued here and the record's
    // state is updated by hand.
    if (m_passes) {
        m_passes->transition(resource, state);
    } else if (resource.state != state && m_device) {
        m_device->transition(resource.resource, resource.state, state);
        resource.state = state;
    }
}

// A non-zero result means the context is pushed and the caller has to pop it. If execute returns
// 41, the stream waits for 41, endGpuDenoise has it signal 42, and the queue waits for 42.
uint64_t CudaDenoiser::beginGpuDenoise(TrackedResource& output) {
    if (!m_device || !m_stream || !m_semaphore) return 0;
    // Has to be recorded before execute, so that the transition is part of the work the stream
    // waits for.
    transitionRecord(output, softgpu::ResourceStates::Common);
    const uint64_t value = m_device->execute();
    if (!pushContext()) return 0;
    kxnv::CuExternalSemaphoreParams wait;
    wait.fenceValue = value;
    if (!checkCuda(g_cuda.cuWaitExternalSemaphoresAsync(&m_semaphore, &wait, 1, m_stream),
                   "cuWaitExternalSemaphoresAsync")) {
        // Popped by hand, because a result of 0 promises that no context is left pushed.
        g_cuda.cuCtxPopCurrent(nullptr);
        return 0;
    }
    return value;
}

void CudaDenoiser::endGpuDenoise(uint64_t signalled) {
    kxnv::CuExternalSemaphoreParams signal;
    signal.fenceValue = signalled + 1;
    // Without the signal the queue must not wait: it would wait for ever.
    if (!checkCuda(g_cuda.cuSignalExternalSemaphoresAsync(&m_semaphore, &signal, 1, m_stream),
                   "cuSignalExternalSemaphoresAsync"))
        return;
    // The value signalled by CUDA is entered in the device's own count, so that the count does not
    // fall behind the fence.
    m_device->lastValue = signalled + 1;
    // The wait is placed on the queue, so later submissions see the finished output while the
    // calling thread carries on.
    m_device->queue->wait(m_device->fence.get(), signalled + 1);
}

// Entries copied out of the cache hold dangling handles afterwards, so input sets filled from it
// must not be used again without a new import.
void CudaDenoiser::releaseInteropCache() {
    TsUtils::PtrHashMap<CudaInteropEntry>& cache = m_interopCache->map;
    if (cache.count() && m_library && m_context) {
        const bool pushed = pushContext();
        // Skips the pop when the push failed, which would otherwise remove somebody else's
        // context.
        CudaContextScope scope(!pushed);
        // Stream work may still be using the mappings, so it has to finish before they are freed.
        g_cuda.cuCtxSynchronize();
        for (uint32_t i = 0; i < cache.capacity(); ++i) {
            if (!cache.occupied(i)) continue;
            CudaInteropEntry& e = cache.valueAt(i);
            // The mapped pointer goes before the external memory it was mapped from.
            if (e.pointer) g_cuda.cuMemFree(e.pointer);
            if (e.memory) g_cuda.cuDestroyExternalMemory(e.memory);
        }
    }
    // Also drops the references that kept the buffers alive, even when CUDA was never loaded.
    cache.clear();
    m_importFailed = false;
}

size_t CudaDenoiser::interopCacheSize() const { return m_interopCache->map.count(); }

}  // namespace nebx

namespace nebx {

// Entry 2 * k + set holds input k (colour, albedo, normal, flow) of a set, so the normal of set 1
// is entry 5. The array needs 6 entries, or 8 with useFlow. The colour buffer's identity decides
// which set is used.
void CudaDenoiser::chooseInputSet(CudaInteropEntry* sets, const TrackedResource& colour,
                                  const TrackedResource& albedo, const TrackedResource& normal,
                                  const TrackedResource& flow, bool useFlow, bool import) {
    // An empty entry matches nothing, not even an empty record.
    auto same = [](const CudaInteropEntry& e, const TrackedResource& r) {
        return e.buffer.resource && e.buffer.resource.get() == r.resource.get();
    };
    auto fill = [&](CudaInteropEntry& e, const TrackedResource& r) {
        // Importing needs the context pushed by the caller. Without import the handles stay empty,
        // and having a resource is enough to succeed.
        if (import) return importBuffer(r, e);
        e = CudaInteropEntry{};
        e.buffer = r;
        return bool(r.resource);
    };
    auto fillFlow = [&](int32_t set) {
        if (!useFlow) return true;
        if (!flow.resource) {
            sets[6 + set] = CudaInteropEntry{};  // no motion: the image goes without data
            return true;
        }
        return fill(sets[6 + set], flow);
    };
    auto empty = [&](int32_t set) {
        for (int32_t k = 0; k < (useFlow ? 4 : 3); ++k) sets[2 * k + set] = CudaInteropEntry{};
    };
    auto failed = [&](int32_t set) {
        // A half-filled set must not survive: its colour would match on the next frame and the set
        // would be taken as complete.
        empty(set);
        m_activeSet = -1;
        if (!m_importFailed) logError("The denoiser's inputs could not be bound: frames are shown without it.");
        m_importFailed = true;
    };
    if (!same(sets[0], colour) && !same(sets[1], colour)) {
        // Set 0 is filled only while it is empty. Colours A, B, C in turn go to set 0, set 1 and
        // set 1 again, where C replaces B.
        const int32_t set = sets[0].buffer.resource ? 1 : 0;
        if (fill(sets[set], colour) && fill(sets[2 + set], albedo) && fill(sets[4 + set], normal) && fillFlow(set))
            m_activeSet = set;
        else
            failed(set);
        return;
    }
    m_activeSet = same(sets[0], colour) ? 0 : 1;
    // With set 1 empty, the match above was in set 0. A different normal then opens set 1 as a
    // copy of set 0 with only the normal replaced.
    if (!sets[1].buffer.resource && !same(sets[4], normal)) {
        // Copying is enough, since the cache owns the mappings and both sets may point to the same
        // one.
        sets[1] = sets[0];
        sets[3] = sets[2];
        if (useFlow) sets[7] = sets[6];
        if (fill(sets[5], normal))
            m_activeSet = 1;
        else
            failed(1);
        return;
    }
    // The records may have changed state since they were cached.
    const TrackedResource* given[4] = {&colour, &albedo, &normal, &flow};
    // Only the state is refreshed, and only where the entry holds the same resource, so one
    // buffer's state never lands on another's record.
    for (int32_t k = 0; k < (useFlow ? 4 : 3); ++k)
        if (same(sets[2 * k + m_activeSet], *given[k])) sets[2 * k + m_activeSet].buffer.state = given[k]->state;
}

}  // namespace nebx
