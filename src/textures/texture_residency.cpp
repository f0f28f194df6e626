// GPU residency: once per frame the pass works out the wanted level range of every slot,
// frees the GPU copies whose range changed or that nobody pins, and uploads the needed
// ranges to every device on the upload threads, each with its own command contexts.
// The per-slot information buffer the shaders read and the GPU memory sum are here too.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/memory_manager.h"
#include "src/textures/texture_manager.h"

namespace nebx {

namespace {

// The step of the wait threshold in uploadWith, which multiplies it by a factor of 32 to 1024. The
// threshold so lies between 64 MiB and 2 GiB.
constexpr uint64_t kUploadWaitUnit = 2097152;

// Takes the first array that holds elements, in the order 8, 16, 32 bits, and gives its size in
// bytes rather than elements: 1000 entries in pixels16 give 2000. With all three empty it returns
// null and sets bytes to 0, which is how hasPixelElements tells a texture without pixels.
const uint8_t* levelZeroBytes(const TextureData& data, uint64_t& bytes) {
    if (data.pixels8.data() && data.pixels8.count() > 0) {
        bytes = uint64_t(data.pixels8.count());
        return data.pixels8.data();
    }
    if (data.pixels16.data() && data.pixels16.count() > 0) {
        bytes = uint64_t(data.pixels16.count()) * 2;
        return reinterpret_cast<const uint8_t*>(data.pixels16.data());
    }
    if (data.pixels32.data() && data.pixels32.count() > 0) {
        bytes = uint64_t(data.pixels32.count()) * 4;
        return reinterpret_cast<const uint8_t*>(data.pixels32.data());
    }
    bytes = 0;
    return nullptr;
}

bool hasPixelElements(const TextureData& data) {
    uint64_t bytes;
    return levelZeroBytes(data, bytes) != nullptr;
}

// The level a pass asks for of a texture that wants `wanted`: a level its last refusal
// covers gives way to the streamed levels, or to nothing where those were refused too.
int32_t askedLevel(const TextureData& d, bool fullResolutionOnly, int32_t wanted) {
    // With refusedFirstMip 0 and streamLastMip 5, a wanted level 0 becomes 5, while a wanted 3 is
    // smaller than what was refused and passes unchanged. Once level 5 itself was refused, every
    // wanted level from 0 to 5 gives -1. A negative refusedFirstMip means that no refusal is on
    // record.
    if (d.refusedFirstMip < 0 || wanted < 0 || wanted > d.refusedFirstMip) return wanted;
    return !fullResolutionOnly && d.refusedFirstMip < d.streamLastMip ? d.streamLastMip : -1;
}

// Not synchronized by itself: the upload threads call it with totalsLock held.
void addAllocation(MemoryUsage& sum, const MemoryUsage& u) {
    sum.dedicated += u.dedicated;
    sum.dedicatedAlloced += u.dedicatedAlloced;
    sum.shared += u.shared;
    sum.sharedAlloced += u.sharedAlloced;
}

}  // namespace

// The suffix carries its own leading space and the caller appends the word for bytes, so 1572864
// gives "1.50 M". The G and K limits are exclusive and the M limit is inclusive: exactly
// 1073741824 prints as "1024.00 M" and exactly 1024 as "1024.00".
TsUtils::CharString formatByteSize(uint64_t bytes) {
    char text[48];
    if (bytes > 1073741824ull)
        std::snprintf(text, sizeof text, "%.2lf%s", double(bytes) / 1073741824.0, " G");
    else if (bytes >= 1048576ull)
        std::snprintf(text, sizeof text, "%.2lf%s", double(bytes) / 1048576.0, " M");
    else if (bytes > 1024ull)
        std::snprintf(text, sizeof text, "%.2lf%s", double(bytes) / 1024.0, " K");
    else
        std::snprintf(text, sizeof text, "%.2lf%s", double(bytes), "");
    return text;
}

// Uses the manager's own context pool, the one uploadTexturesToGPU executes and resets at the end
// of its pass.
bool TextureManager::uploadTexture(int32_t threadIndex, TextureData& data, int32_t firstLevel,
                                   bool firstDeviceOnly, bool singleLevel, bool* deviceRefused) {
    return uploadWith(commandContexts, threadIndex, data, firstLevel, firstDeviceOnly, singleLevel,
                      deviceRefused);
}

// Checks the whole level range before it touches a device, then gives each device a texture of
// just those levels. There are three outcomes to tell apart: true with nothing done for a texture
// without size or pixels, false with deviceRefused unset for bad ranges or data, and false with
// deviceRefused set where a texture or upload buffer could not be created. processIndex only falls
// back to a smaller level in the last case.
bool TextureManager::uploadWith(CommandWrapperList* pool, int32_t threadIndex, TextureData& data,
                                int32_t first, bool firstDeviceOnly, bool singleLevel, bool* deviceRefused) {
    if (deviceRefused) *deviceRefused = false;
    if (data.width[0] == 0 || data.height[0] == 0 || !hasPixelElements(data)) return true;
    // A single-level upload ends where it starts; otherwise the range runs down to streamLastMip,
    // so first 2 with streamLastMip 5 uploads four levels.
    const int32_t last = singleLevel ? first : data.streamLastMip;
    if (first < 0 || last < first || last >= kMaxTextureLevels) return false;
    // Level 0 lives in one of the pixel arrays and the smaller levels share mipData at their
    // offsets, so each kind has its own bounds check. The copy loop below relies on these checks
    // and makes none of its own.
    for (int32_t f = first; f <= last; ++f) {
        const uint64_t needed = uint64_t(data.rowPitch[f]) * data.height[f] * (f == 0 ? data.depth : 1);
        if (f == 0) {
            uint64_t bytes;
            levelZeroBytes(data, bytes);
            // A level-0 array shorter than its rows would be read past its end.
            if (bytes < needed || data.rowPitch[0] == 0) return false;
        } else if (f >= data.mipCount || !data.mipData.data() ||
                   data.mipOffset[f] + needed > uint64_t(data.mipData.count()) || data.rowPitch[f] == 0) {
            return false;
        }
    }
    const int32_t deviceTotal = firstDeviceOnly ? std::min(1, deviceCount()) : deviceCount();
    // The pool may be null only when there is no device to upload to. In that case the loop below
    // does nothing and the texture is still marked resident.
    if (deviceTotal > 0 && !pool) return false;
    // The more threads and devices share the work, the less each context may hold before it waits.
    // 8 threads and 2 devices give 1024 / 16 = 64 units, or 128 MiB; 64 threads and 1 device would
    // give 16, which is raised to 32, or 64 MiB. The inner maximum avoids a division by zero.
    const uint64_t waitBytes =
        uint64_t(
            std::max<int64_t>(1024 / std::max<int64_t>(int64_t(uploadThreadCount) * deviceCount(), 1), 32)) *
        kUploadWaitUnit;
    for (int32_t i = 0; i < deviceTotal; ++i) {
        Device& device = *devices[i].device;
        softgpu::HeapProperties heap = heapOf(device, softgpu::HeapType::Default);
        heap.creationNodeMask = heap.visibleNodeMask = device.nodeMask;
        const uint32_t levels = uint32_t(last - first + 1);
        softgpu::Ref<softgpu::Resource> texture =
            data.depth > 1 ? createTexture3D(device, data.width[first], data.height[first], data.depth,
                                             data.format, heap, levels)
                           : createTexture2D(device, data.width[first], data.height[first], data.format,
                                             softgpu::ResourceFlags::None, softgpu::ResourceStates::CopyDest,
                                             heap, levels);
        // Drops the handles of the whole texture, not just this device's, because a failure on the
        // second device would otherwise leave the first one's copy behind. The resident fields are
        // written only after every device has succeeded.
        auto fail = [&] {
            data.releaseGpuTextures();
            if (deviceRefused) *deviceRefused = true;
            return false;
        };
        if (!texture) return fail();
        // Stored before the levels are filled, so that fail also covers a texture whose upload
        // buffer could not be made.
        data.gpuTextures[i] = gpuTextureHandle(texture);
        // One context per device and thread: upload threads record side by side without sharing a
        // command list.
        CommandWrapper* context = pool->get(uint32_t(i), uint32_t(threadIndex));
        for (int32_t f = first; f <= last; ++f) {
            uint64_t size;
            const uint8_t* bytes;
            if (f == 0) {
                bytes = levelZeroBytes(data, size);
            } else {
                size = uint64_t(data.rowPitch[f]) * data.height[f];
                bytes = data.mipData.data() + data.mipOffset[f];
            }
            ResourceRef upload;
            device.uploadMemory.newBufferResource(upload, MemoryTier::Temp1, size, nullptr,
                                                  softgpu::ResourceFlags::None,
                                                  softgpu::ResourceStates::GenericRead);
            if (!upload) return fail();
            fillBuffer(upload.getD3D12Resource(), bytes, size);
            softgpu::PlacedSubresourceFootprint footprint;
            footprint.offset = 0;
            footprint.footprint.format = static_cast<softgpu::Format>(data.format);
            footprint.footprint.width = data.width[f];
            footprint.footprint.height = data.height[f];
            footprint.footprint.depth = data.depth;
            footprint.footprint.rowPitch = data.rowPitch[f];
            // The GPU texture starts at level first, so its subresources are shifted: with first
            // 2, level 2 goes into subresource 0 and level 5 into subresource 3.
            softgpu::TextureCopyLocation dst =
                softgpu::TextureCopyLocation::subresource(texture.get(), uint32_t(f - first));
            softgpu::TextureCopyLocation src =
                softgpu::TextureCopyLocation::footprint(upload.resource(), footprint);
            context->list->copyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
            // The copy is only recorded at this point and upload goes out of scope at the end of
            // the iteration, so the context has to hold the buffer until the device has read it.
            context->keepAlive(upload, size);
        }
        context->transition(texture, softgpu::ResourceStates::CopyDest, softgpu::ResourceStates::GenericRead);
        const uint64_t kept = context->keepAliveObject(texture, 0);
        context->execute();
        // Waiting here bounds the upload memory one thread can have in flight when it handles many
        // large textures in a row.
        if (kept >= waitBytes) context->waitIdle();
    }
    data.residentFirstMip = first;
    // The release order makes the handles and residentFirstMip written above visible to a thread
    // that reads the new last level with acquire.
    std::atomic_ref<int32_t>(data.residentLastMip).store(last, std::memory_order_release);
    data.flags |= kTextureResident;
    return true;
}

// The parallel upload of one residency pass: one slot per index.
class MultiThreadedForUpload final : public TsUtils::MultiThreadedFor {
public:
    // Runs on several threads at once while the pass holds the manager's lock. Each index is a
    // different entry, so the entry's own fields need no lock here; what the threads share is
    // atomic or guarded by totalsLock.
    void processIndex(int index, int*, int threadIndex, int) override {
        TextureEntry& e = manager->entry(index);
        TextureData& d = e.data;
        // uploadTexture reports success for a texture without pixels or size, so without this test
        // such slots would be counted as uploaded.
        if (e.pinCount.load() < 1 || !hasPixelElements(d) || d.width[0] == 0 || d.height[0] == 0) return;
        const int32_t target = (*targets)[index];
        // The pass has already released every texture whose range changed, so one that is still
        // resident from the target level can stay as it is.
        if ((d.flags & kTextureResident) && d.residentFirstMip == target) return;
        if (target < 0) return;
        // Set before the attempt, so a failed upload also makes the pass submit its contexts and
        // raise changeCounter.
        result->store(true);
        const bool single = e.colorSettings.fullResolutionOnly || !streaming;
        bool deviceRefused = false;
        bool done = manager->uploadTexture(threadIndex, d, target, false, single, &deviceRefused);
        // The devices cannot hold the levels the look-ups (or a render job, which streams
        // nothing) asked for: the streamed levels still show the texture, where nothing would
        // leave it out of the render. Later passes ask for the refused levels again only once
        // the devices' headroom grows past what it was after this pass.
        const bool fallback =
            !done && deviceRefused && !e.colorSettings.fullResolutionOnly && target < d.streamLastMip;
        // Starting at streamLastMip with singleLevel false gives a range of exactly one level,
        // since that is also where the range ends.
        if (fallback) {
            // Whatever stops the small copy, the whole texture was refused: deviceRefused stays.
            done = manager->uploadTexture(threadIndex, d, d.streamLastMip, false, false);
            if (done) {
                // Records the level that was refused, not the one now resident: askedLevel then
                // turns the same request into streamLastMip in later passes, which matches what is
                // resident and causes no new upload.
                d.refusedFirstMip = target;
                refusals.fetch_add(1);
            }
            // The refused field holds 0 for no refusal, 2 for a texture shown from its smaller
            // level and 1 for one left out. Testing it before logging keeps a lasting refusal from
            // being reported in every pass.
            if (done && !e.refused) {
                e.refused = 2;
                logWarning(
                    "Warning: Texture %s (%d x %d) does not fit whole in the device's memory: it is rendered "
                    "from its %d x %d level",
                    e.name.empty() ? ("#" + std::to_string(index)).c_str() : e.name.c_str(), int(d.width[0]),
                    int(d.height[0]), int(d.width[d.streamLastMip]), int(d.height[d.streamLastMip]));
            }
        }
        if (!done) {
            failed.fetch_add(1);
            // Named once: the residency pass tries again once memory frees. Damaged data is no
            // memory refusal.
            if (deviceRefused) {
                // If the fallback was refused too, the mark moves to streamLastMip, and askedLevel
                // answers -1 for every level up to it until a retry clears the mark.
                d.refusedFirstMip = fallback ? d.streamLastMip : target;
                refusals.fetch_add(1);
            }
            if (deviceRefused && e.refused != 1) {
                e.refused = 1;
                logError(
                    "ERROR: Texture %s (%d x %d) does not fit in the device's memory: it is left out of the render",
                    e.name.empty() ? ("#" + std::to_string(index)).c_str() : e.name.c_str(), int(d.width[0]),
                    int(d.height[0]));
            }
            return;
        }
        // After a fallback the resident level differs from the target, so the mark 2 survives this
        // line; only getting the asked level clears it.
        if (d.residentFirstMip == target) e.refused = 0;
        MemoryUsage u;
        // Measured on the first device only, like the freed bytes in the pass, so the two figures
        // in the log line can be compared.
        if (manager->deviceCount() > 0 && d.gpuTextures[0]) {
            Device& device = *manager->devices[0].device;
            u = getResourceAllocationInfo(device.device, d.gpuTextures[0].getD3D12Resource());
        }
        {
            std::lock_guard<std::mutex> guard(totalsLock);
            addAllocation(*uploaded, u);
        }
        uploadedCount.fetch_add(1);
    }

    TextureManager* manager = nullptr;
    bool streaming = true;
    std::atomic<bool>* result = nullptr;
    MemoryUsage* uploaded = nullptr;
    // Filled before the threads start and only read by them.
    TsUtils::Table<int32_t>* targets = nullptr;
    std::atomic<int32_t> uploadedCount{0};
    // Counts textures that ended up with no upload, damaged data included. The refusals count
    // differs: it leaves damaged data out but includes textures saved by the fallback.
    std::atomic<int32_t> failed{0};
    std::atomic<int32_t> refusals{0};  // textures the devices refused their asked levels
    std::mutex totalsLock;
};

int64_t TextureManager::refusedTextureCount() const {
    std::lock_guard<Lock> guard(lock);
    int64_t refused = 0;
    // An entry marked 2 normally has its small level resident and so is not counted; it counts
    // only if that copy has gone while the texture is still pinned.
    for (int32_t i = 0; i < entryCount(); ++i) {
        const TextureEntry& e = entry(i);
        // A texture uploaded since (by a later pass or the load thread) is in the render.
        if (e.refused && e.pinCount.load() >= 1 && !(e.data.flags & kTextureResident)) ++refused;
    }
    return refused;
}

// The tightest device decides, because a texture must fit on all of them: 2 GiB left on one and
// 0.5 GiB on another gives 0.5 GiB. Devices that cannot be queried are skipped, and INT64_MAX
// comes back if none answers.
int64_t TextureManager::budgetHeadroom() const {
    int64_t least = INT64_MAX;
    for (const DeviceRecord& record : devices) {
        const Device& device = *record.device;
        softgpu::VideoMemoryInfo info;
        if (!device.adapter || softgpu::failed(device.adapter->queryVideoMemoryInfo(
                                   device.nodeIndex, softgpu::MemorySegmentGroup::Local, info)))
            continue;
        // Subtracted as signed numbers, since usage may exceed the budget and the headroom is then
        // negative.
        least = std::min(least, int64_t(info.budget) - int64_t(info.currentUsage));
    }
    return least;
}

// Works in a fixed order: choose target levels, release what no longer matches, upload, then
// compare with what was resident before. The return value tells whether anything was released or
// an upload was tried; changed tells whether textures in use now read other levels or the
// streaming mode switched.
bool TextureManager::uploadTexturesToGPU(bool streaming, bool force, bool& changed) {
    // This exit leaves changed untouched, so the caller has to initialize it.
    if (!residencyChanged.load() && !force && streaming == minMipModeOn) return false;
    // Cleared before the work starts, so a change signalled while the pass runs is kept for the
    // next one.
    residencyChanged.store(0);
    TsUtils::HighResTimer timer;
    std::lock_guard<Lock> guard(lock);
    const int32_t n = std::min(highestSlot + 1, entryCount());
    // Memory freed or a larger budget since the last refusal: the refused levels may fit now.
    const bool retryRefused = budgetHeadroom() > refusalHeadroom;
    // No headroom is greater than INT64_MAX, so this switches retries off until a pass records a
    // new refusal.
    if (retryRefused) refusalHeadroom = INT64_MAX;
    TsUtils::Table<int32_t> targets{-1}, readFrom{-1};
    targets.setCount(std::max(n, 0));
    readFrom.setCount(std::max(n, 0));
    for (int32_t i = 0; i < n; ++i) {
        TextureEntry& e = entry(i);
        if (retryRefused) e.data.refusedFirstMip = -1;
        // Streaming starts from the smallest useful level and the tables can only lower the
        // number: streamLastMip 5 with tables asking for 3 and 4 gives 3. Without streaming the
        // tables are ignored and level 0 is wanted.
        int32_t target = streaming && !e.colorSettings.fullResolutionOnly ? e.data.streamLastMip : 0;
        if (streaming)
            for (auto t : minMipTables) {
                // A table may have been made when there were fewer slots; entries past its end
                // have no say.
                const MinMipTable* table = t.value;
                if (table && table->count() > i) target = std::min(target, (*table)[i]);
            }
        targets[i] = askedLevel(e.data, e.colorSettings.fullResolutionOnly, target);
        // The level the look-ups of a texture in use read before the pass.
        readFrom[i] =
            e.pinCount.load() >= 1 && (e.data.flags & kTextureResident) ? e.data.residentFirstMip : -1;
    }
    changed = streaming != minMipModeOn;
    minMipModeOn = streaming;

    std::atomic<bool> result{false};
    uint64_t freedBytes = 0;
    bool uploadNeeded = false;
    // All releases come before the first upload, so the new textures can use the memory the old
    // ones gave up.
    for (int32_t i = 0; i < n; ++i) {
        TextureEntry& e = entry(i);
        TextureData& d = e.data;
        if (!hasPixelElements(d) || d.width[0] == 0 || d.height[0] == 0) continue;
        int32_t first = -1, last = -1;
        if (e.pinCount.load() >= 1 && targets[i] != -1) {
            first = targets[i];
            // Must follow the same rule as single in processIndex. If the two disagreed, the
            // resident range would never equal the wanted one and the texture would be released
            // and uploaded again in each pass.
            last = streaming && !e.colorSettings.fullResolutionOnly ? d.streamLastMip : first;
        }
        if (first == d.residentFirstMip && last == d.residentLastMip) continue;
        if (deviceCount() > 0 && d.gpuTextures[0]) {
            // The size has to be read while the handle still exists, ahead of the release.
            const MemoryUsage u =
                getResourceAllocationInfo(devices[0].device->device, d.gpuTextures[0].getD3D12Resource());
            freedBytes += uint64_t(std::max<int64_t>(u.dedicated, 0));
        }
        if (d.releaseGpuTextures()) result.store(true);
        if (first >= 0) uploadNeeded = true;
    }

    if (uploadNeeded) {
        MemoryUsage uploaded;
        MultiThreadedForUpload job;
        job.manager = this;
        job.streaming = streaming;
        job.result = &result;
        job.uploaded = &uploaded;
        job.targets = &targets;
        if (threadManager)
            TsUtils::MultiThreadedFor::run(&job, threadManager, n, uploadThreadCount, nullptr, 0);
        else
            for (int32_t i = 0; i < n; ++i) job.processIndex(i, nullptr, 0, 1);
        if (result.load()) {
            if (commandContexts) {
                for (CommandWrapper* w : commandContexts->wrappers) w->execute();
                // Once their work is done the pass's lists give up the textures they filled: a
                // texture released before the next pass leaves the device at once.
                for (CommandWrapper* w : commandContexts->wrappers) w->resetAllocator();
            }
            // Makes the next updateTextureInfoBuffer rebuild the buffer, which otherwise returns
            // early.
            changeCounter.fetch_add(1);
            const int64_t ms = timer.elapsed(1);
            const uint64_t uploadedBytes = uint64_t(std::max<int64_t>(uploaded.dedicated, 0));
            if (freedBytes != 0 || uploadedBytes > 0 || ms > 0) {
                const TsUtils::CharString freedText = formatByteSize(freedBytes);
                const TsUtils::CharString uploadedText = formatByteSize(uploadedBytes);
                logDev(
                    "Freed %s%sbytes of unused textures and uploaded %s%sbytes for %d newly used texture(s) "
                    "to GPU "
                    "memory in %d ms.",
                    freedText.c_str(), freedBytes != 0 ? "" : " ", uploadedText.c_str(),
                    uploadedBytes != 0 ? "" : " ", int(job.uploadedCount.load()), int(ms));
            }
            if (job.failed.load() != 0)
                logError("Failed to allocate GPU memory for %d textures !", int(job.failed.load()));
        }
        // Taken after the uploads, so it is the room left when the refusal stood. If 200 MiB
        // remain now, the refused levels are asked for again only once more than 200 MiB are free.
        if (job.refusals.load() != 0) refusalHeadroom = budgetHeadroom();
    }
    // This pass freed what a refused texture may take: the next one asks for it again.
    if (refusalHeadroom != INT64_MAX && budgetHeadroom() > refusalHeadroom) residencyChanged.store(1);
    // A texture that was not resident before has -1 in readFrom and does not count; one that went
    // from level 4 to 2, or lost its copy, does. A forced pass skips the comparison and reports
    // only a switch of the streaming mode.
    if (!force)
        for (int32_t i = 0; i < n && !changed; ++i) {
            const TextureData& d = entry(i).data;
            changed =
                readFrom[i] >= 0 && (!(d.flags & kTextureResident) || d.residentFirstMip != readFrom[i]);
        }
    return result.load();
}

// Takes the finest level any device asked for per texture: readbacks of 3 and 5 give 3, and a 2
// already held for the same view gives 2. The readbacks are read before the lock is taken, so
// other threads are not held up by them.
void TextureManager::setMinMipFeedback(uint32_t consumerId, uint64_t view, const ResourceRef* readbacks,
                                       int32_t readbackCount, int32_t count) {
    count = std::max(count, 0);
    // The devices' tables merged first: only the merged one is compared with the table held.
    MinMipTable merged{-1};
    merged.setCount(count);
    // The neutral start for the minimum; it stays for textures that no readback mentions.
    for (int32_t& v : merged) v = kMipNotNeeded;
    TsUtils::Table<int32_t> read{-1};
    read.setCount(count);
    for (int32_t r = 0; r < readbackCount && count > 0; ++r) {
        if (!readbacks[r]) continue;
        readBuffer(read.items(), readbacks[r].getD3D12Resource(), uint64_t(count) * 4);
        for (int32_t i = 0; i < count; ++i) merged[i] = std::min(merged[i], read[i]);
    }
    // releaseTexture marks the tables from any thread: the map must not grow under it.
    std::lock_guard<Lock> guard(lock);
    MinMipTable*& table = minMipTables[consumerId];
    if (!table) table = new MinMipTable(-1);
    // The same view again: a texture only rare paths reach is found by one first sample and
    // missed by the next, and dropping it would start a still image again at every other one.
    // Within a view textures are only raised; a new view starts the table afresh.
    if (table->view == view && table->count() == count)
        for (int32_t i = 0; i < count; ++i) merged[i] = std::min(merged[i], (*table)[i]);
    // Set even if no level changed, because the return below would otherwise leave the old view in
    // place and the next call would treat the same view as a new one.
    table->view = view;
    // A different count is already a change, and it also keeps the loop from indexing past the
    // shorter table.
    bool changed = table->count() != count;
    for (int32_t i = 0; i < count && !changed; ++i) changed = (*table)[i] != merged[i];
    if (!changed) return;
    // The move below replaces the whole table, so the view has to travel with it.
    merged.view = view;
    *table = std::move(merged);
    residencyChanged.store(1);
}

void TextureManager::removeMinMipFeedback(uint32_t consumerId) {
    std::lock_guard<Lock> guard(lock);
    const uint32_t at = minMipTables.find(consumerId);
    if (at == minMipTables.capacity()) return;
    // The map holds plain pointers to tables made in setMinMipFeedback, so the table is deleted
    // before its slot is erased.
    delete minMipTables.valueAt(at);
    minMipTables.eraseAt(at);
}

// ---- The information buffer and the memory sum

bool TextureManager::updateTextureInfoBuffer() {
    std::lock_guard<Lock> guard(lock);
    // Read before the entries are copied: a change counted during the copy makes the next call
    // rebuild.
    const uint64_t now = changeCounter.load();
    if (now == publishedChangeCount) return true;
    publishedChangeCount = now;
    const int32_t count = std::min(highestSlot + 1, entryCount());
    textureInfoCount = std::max(count, 0);
    static_assert(kTextureLayoutMask == kTextureLayoutBits && kTextureSrgb == kTextureSrgbFile,
                  "the kernels read the flags as the texture data keeps them");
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
        // Subresource 0 of the GPU texture holds this level, so a level number has to be reduced
        // by it to find the matching subresource.
        r.residentFirstMip = d.residentFirstMip;
        if (e.refCount.load() > 0) e.published = 1;
    }
    const uint64_t bytes = uint64_t(textureInfoCount) * sizeof(HLSLTextureInfo);
    for (DeviceRecord& record : devices) {
        // With no slots there is nothing to describe, so the old buffers are dropped and no
        // zero-sized one is requested.
        if (textureInfoCount == 0) {
            record.infoUpload.reset();
            record.infoGpu.reset();
            continue;
        }
        Device& device = *record.device;
        ResourceRef upload, gpu;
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
        // The next rebuild replaces the record's references, possibly before the device has run
        // this copy, so the context keeps its own.
        context->keepAlive(record.infoUpload, 0);
        context->keepAlive(record.infoGpu, 0);
        // Only recorded here: the data reaches the GPU buffer when the device's direct list is
        // executed, which this method does not do.
        context->list->copyBufferRegion(record.infoGpu.resource(), 0, record.infoUpload.resource(), 0, bytes);
        context->transition(record.infoGpu.getD3D12Resource(), softgpu::ResourceStates::CopyDest,
                            softgpu::ResourceStates::GenericRead);
    }
    return true;
}

// Sums the first device only, so copies on further devices are not in the figure. The information
// buffer's upload side is left out as well.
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
    // Walks every entry instead of stopping at highestSlot as the pass does.
    for (int32_t i = 0; i < entryCount(); ++i) {
        const TextureData& d = entry(i).data;
        if (d.gpuTextures.count() > 0 && d.gpuTextures[0]) add(d.gpuTextures[0].getD3D12Resource());
    }
    if (devices[0].infoGpu) add(devices[0].infoGpu.getD3D12Resource());
}

}  // namespace nebx
