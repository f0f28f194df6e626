// What the scene and the core use around the registry: the per-slot information buffer the
// shaders read, the wait for outstanding loads with its statistics, and the memory sum.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/memory_manager.h"
#include "src/lights/texture_manager.h"

namespace nebx {

// Rebuilds the whole table, but only when changeCounter has moved since the last call; loadTaken
// moves it when it installs a texture. False means that a device's buffer could not be made.
bool TextureManager::updateTextureInfoBuffer() {
    std::lock_guard<Lock> guard(lock);
    const uint64_t now = changeCounter.load();
    if (now == publishedChangeCount) return true;
    publishedChangeCount = now;
    // Slots are numbered from 0, so a highestSlot of 4 gives 5 records, and -1 gives an empty
    // table.
    const int32_t count = std::min(highestSlot + 1, entryCount());
    textureInfoCount = std::max(count, 0);
    TsUtils::Table<HLSLTextureInfo> infos{-1};
    infos.setCount(textureInfoCount);
    for (int32_t i = 0; i < textureInfoCount; ++i) {
        TextureEntry& e = entry(i);
        const TextureData& d = e.data;
        HLSLTextureInfo& r = infos[i];
        r.flags = d.flags;
        r.width = d.width[0];
        r.height = d.height[0];
        r.minSide = uint32_t(std::min(int32_t(d.width[0]), int32_t(d.height[0])));
        r.residentFirstMip = d.residentFirstMip;
        // Marks the slots that are still referenced as having been in a table; the mark is not
        // taken back here.
        if (e.refCount.load() > 0) e.published = 1;
    }
    const uint64_t bytes = uint64_t(textureInfoCount) * sizeof(HLSLTextureInfo);
    for (DeviceRecord& record : devices) {
        if (textureInfoCount == 0) {
            record.infoUpload.reset();
            record.infoGpu.reset();
            continue;
        }
        Device& device = *record.device;
        ResourceRef upload, gpu;
        // A new pair of buffers replaces the old one instead of being written over, so commands
        // recorded with the old pair do not see its contents change.
        device.uploadMemory.newBufferResource(upload, MemoryTier::Forever, bytes, nullptr,
                                              softgpu::ResourceFlags::None,
                                              softgpu::ResourceStates::GenericRead);
        device.defaultMemory.newBufferResource(gpu, MemoryTier::Forever, bytes, nullptr,
                                               softgpu::ResourceFlags::None,
                                               softgpu::ResourceStates::CopyDest);
        record.infoUpload = upload;
        record.infoGpu = gpu;
        setResourceName(asD3D12Object(record.infoUpload), "TextureManager::HLSLTextureInfo::CPU");
        setResourceName(asD3D12Object(record.infoGpu), "TextureManager::HLSLTextureInfo::GPU");
        if (!record.infoGpu.resource()) return false;
        if (!record.infoUpload.resource()) return false;
        fillBuffer(record.infoUpload.getD3D12Resource(), infos.items(), bytes);
        CommandWrapper* context = device.directWrapper;
        if (!context || !context->list) continue;
        // The copy is only recorded here and runs later, so the context has to hold both buffers
        // until then.
        context->keepAlive(record.infoUpload, 0);
        context->keepAlive(record.infoGpu, 0);
        context->list->copyBufferRegion(record.infoGpu.resource(), 0, record.infoUpload.resource(), 0, bytes);
        // The buffer was created as a copy target; readers need it in GenericRead.
        context->transition(record.infoGpu.getD3D12Resource(), softgpu::ResourceStates::CopyDest,
                            softgpu::ResourceStates::GenericRead);
    }
    return true;
}

// Waits for the whole queue, not just this slot. Without a thread manager the loads run first on
// the calling thread, because the wait itself only polls and loads nothing.
bool TextureManager::waitForPixels(int32_t index) {
    if (index < 0) return false;
    if (!threadManager) runQueuedLoads();
    waitForTextures(false, nullptr, nullptr);
    std::lock_guard<Lock> guard(lock);
    return index < entryCount() && entry(index).data.hasPixels();
}

// Polls the queue every 20 ms and gives up the lock while it sleeps, since loadTaken needs that
// lock to install results and raise queueDone.
void TextureManager::waitForTextures(bool print, int (*progress)(void*, const char*, int, int),
                                     void* userData) {
    if (loadsQueued.load() == 0) return;
    TsUtils::HighResTimer timer;
    for (;;) {
        lock.lock();
        // Cancelled requests are not waited for: with 10 in the queue and 3 cancelled, the wait
        // ends when queueDone reaches 7.
        const int32_t done = queueDone, total = queue.count() - queueCancelled;
        // Leaves the loop with the lock held, so the queue that was found finished is the same one
        // that is cleared below.
        if (done >= total) break;
        // The callback runs under the lock, and its return value is not used.
        if (progress) progress(userData, "Loading textures...", done, total);
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Still locked. Loads of the old queue that are still running (only cancelled ones can
    // be) carry the old generation and are dropped when they finish.
    queue.clear();
    loadsQueued.exchange(0);
    queueDone = 0;
    queueCancelled = 0;
    queueReadIndex = 0;
    ++queueGeneration;
    lock.unlock();

    const int64_t ms = timer.elapsed(1);
    // Without print, a wait of 10 ms or less stays silent; one of 11 ms is logged all the same.
    if (!print && ms <= 10) return;
    std::lock_guard<Lock> guard(lock);
    // The counts cover every slot of the table, including textures loaded before this wait.
    int32_t counts[3] = {0, 0, 0};
    int64_t loadNs = 0;
    for (int32_t i = 0; i < entryCount(); ++i) {
        const TextureData& d = entry(i).data;
        if (d.bitsPerChannel == 8) ++counts[0];
        if (d.bitsPerChannel == 16) ++counts[1];
        if (d.bitsPerChannel == 32) ++counts[2];
        // In nanoseconds and added up over the slots, so with several threads the load time can
        // exceed the wait time.
        loadNs += d.loadTime;
    }
    logInfo(
        "Textures load time : %.2f seconds, wait time : %.2f seconds. Loaded %d 8-bit textures, %d 16-bit "
        "textures "
        "and %d 32-bit textures !",
        double(loadNs) / 1e9, double(ms) / 1e3, counts[0], counts[1], counts[2]);
}

// Counts the first device alone: its copy of each texture plus its information buffer. With no
// device the result stays at its defaults.
void TextureManager::getGpuMemoryUsage(MemoryUsage& out) {
    std::lock_guard<Lock> guard(lock);
    out = MemoryUsage();
    if (deviceCount() == 0) return;
    const softgpu::Ref<softgpu::Device>& d3d = devices[0].device->device;
    auto add = [&](const softgpu::Ref<softgpu::Resource>& r) {
        const MemoryUsage u = getResourceAllocationInfo(d3d, r);
        out.dedicated += u.dedicated;
        out.dedicatedAlloced += u.dedicatedAlloced;
        out.shared += u.shared;
        out.sharedAlloced += u.sharedAlloced;
    };
    for (int32_t i = 0; i < entryCount(); ++i) {
        const TextureData& d = entry(i).data;
        if (d.gpuTextures.count() > 0 && d.gpuTextures[0]) add(d.gpuTextures[0].getD3D12Resource());
    }
    if (devices[0].infoGpu) add(devices[0].infoGpu.getD3D12Resource());
}

}  // namespace nebx
