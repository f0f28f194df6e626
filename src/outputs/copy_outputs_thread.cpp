#include "src/outputs/copy_outputs_thread.h"

#include <algorithm>
#include <cstring>

#include "platform/softgpu/command_list.h"
#include "platform/softgpu/command_queue.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/fence.h"
#include "platform/softgpu/resource.h"
#include "sdkutils/base/timers_locks.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"

namespace nebx {

namespace {

constexpr const char* kInitWhere = "CopyOutputsThread::init";

// Copies rows [first, last) of one output from src to dst on list: the texture by a box
// (cut to both textures' extents), buffers by bytesPerPixel x width bytes per row.
void copyRows(softgpu::CommandList* list, softgpu::Resource* dst, softgpu::Resource* src, bool texture,
              uint32_t bytesPerPixel, int32_t width, int32_t first, int32_t last, uint64_t base = 0) {
    if (!list || !dst || !src || last < first) return;
    if (texture) {
        const softgpu::ResourceDesc& s = src->getDesc();
        const softgpu::ResourceDesc& d = dst->getDesc();
        const uint32_t right = uint32_t(std::min<uint64_t>({uint64_t(width), s.width, d.width}));
        const uint32_t bottom = std::min({uint32_t(last), s.height, d.height});
        // A band below the texture or of no rows has nothing to copy.
        if (right == 0 || bottom <= uint32_t(first)) return;
        const softgpu::TextureCopyLocation to = softgpu::TextureCopyLocation::subresource(dst, 0);
        const softgpu::TextureCopyLocation from = softgpu::TextureCopyLocation::subresource(src, 0);
        softgpu::Box box;
        box.left = 0;
        box.top = uint32_t(first);
        box.front = 0;
        box.right = right;
        box.bottom = bottom;
        box.back = 1;
        list->copyTextureRegion(&to, 0, uint32_t(first), 0, &from, &box);
        return;
    }
    const uint64_t rowBytes = uint64_t(bytesPerPixel) * uint64_t(width);
    const uint64_t offset = base + rowBytes * uint64_t(first);
    uint64_t bytes = rowBytes * uint64_t(last - first);
    // Never past either buffer, whatever sizes the job was filled with.
    const uint64_t room = std::min(dst->dataSize(), src->dataSize());
    if (offset >= room) bytes = 0;
    bytes = std::min(bytes, room - std::min(offset, room));
    list->copyBufferRegion(dst, offset, src, offset, bytes);
}

softgpu::CommandList* listOf(CommandWrapper* w) { return w ? w->list.get() : nullptr; }

}  // namespace

// ---- CopyOutputsJob

CopyOutputsJob::~CopyOutputsJob() {
    delete[] devices;
    devices = nullptr;
    deviceCount = capacity = 0;
}

void CopyOutputsJob::reserve(int32_t count) {
    if (capacity >= count) return;
    auto* grown = new CopyOutputsDeviceJob[size_t(count)];
    for (int32_t d = 0; d < capacity; ++d) grown[d] = devices[d];
    delete[] devices;
    devices = grown;
    capacity = count;
}

// ---- CopyOutputsThread

CopyOutputsThread& copyOutputsThread() {
    static CopyOutputsThread thread;
    return thread;
}

CopyOutputsThread::~CopyOutputsThread() { releaseFences(); }

void CopyOutputsThread::releaseFences() { fences.clear(); }

void CopyOutputsThread::init(const CopyOutputsJob& job) {
    if (fences.count() != 0 || job.deviceCount <= 0) return;
    fences.setCount(2 * job.deviceCount);
    const CommandWrapper* main = job.devices[0].copyCommands;
    if (!main || !main->device) return;
    softgpu::Result hr = main->device->createFence(0, softgpu::FenceFlags::None, fences[0]);
    if (softgpu::failed(hr)) reportD3DError(hr, kInitWhere, __LINE__);
    fences[1] = fences[0];
    for (int32_t d = 1; d < job.deviceCount; ++d) {
        const CommandWrapper* w = job.devices[d].copyCommands;
        hr = main->device->createFence(
            0, softgpu::FenceFlags::Shared | softgpu::FenceFlags::SharedCrossAdapter, fences[2 * d]);
        if (softgpu::failed(hr)) {
            reportD3DError(hr, kInitWhere, __LINE__);
            continue;
        }
        softgpu::SharedHandle handle = nullptr;
        hr = main->device->createSharedHandle(fences[2 * d].get(), nullptr, softgpu::kGenericAll, nullptr,
                                              &handle);
        if (softgpu::failed(hr)) {
            reportD3DError(hr, kInitWhere, __LINE__);
            continue;
        }
        hr = w && w->device ? w->device->openSharedHandle(handle, fences[2 * d + 1]) : softgpu::kErrorPointer;
        if (softgpu::failed(hr)) reportD3DError(hr, kInitWhere, __LINE__);
        softgpu::closeSharedHandle(handle);
    }
}

void CopyOutputsThread::start(TsUtils::ThreadManager* threads, CopyOutputsJob* job) {
    const uint64_t argument = reinterpret_cast<uint64_t>(job);
    // Without a worker the copy runs here, so that the event is always set.
    if (!threads || threads->runProcedure(this, argument) != 0) run(argument);
}

void CopyOutputsThread::wait() { event.wait(kxos::INFINITE); }

void CopyOutputsThread::run(uint64_t argument) {
    TsUtils::HighResTimer timer;
    event.reset();
    const uint64_t value = ++fenceValue;
    auto* job = reinterpret_cast<CopyOutputsJob*>(argument);
    if (!job || job->deviceCount <= 0 || !job->devices) {
        lastCopyMicroseconds = uint64_t(timer.elapsed(2));
        event.set();
        return;
    }
    CopyOutputsJob& j = *job;
    const int32_t count = std::min(j.deviceCount, j.capacity);
    const int32_t mattes = std::clamp(j.mattes, 0, kMaxMattes);
    bool excluded[kOutputKindCount];
    for (int k = 0; k < kOutputKindCount; ++k) excluded[k] = isOutputDisabled(k, j.outputFlags);

    // Copies one band of every output from src to dst, or to the main device's buffers where
    // dst has none.
    auto copyBand = [&](softgpu::CommandList* list, const CopyOutputsDeviceJob& from,
                        softgpu::Resource* const* sources, softgpu::Resource* const* sourceMattes,
                        softgpu::Resource* sourceCounter, int32_t first, int32_t last) {
        for (int k = 0; k < kOutputKindCount; ++k) {
            if (excluded[k]) continue;
            softgpu::Resource* dst = from.sharedElements[k] ? from.sharedElements[k] : j.mainElements[k];
            copyRows(list, dst, sources[k], k == kOverlayOutput, outputBytesPerPixel(k), j.width, first,
                     last);
            // The float depths follow the records of the whole image.
            if (k == kNormalDepthOutput)
                copyRows(list, dst, sources[k], false, 4, j.width, first, last,
                         uint64_t(outputBytesPerPixel(k)) * uint64_t(std::max(j.width, 0)) *
                             uint64_t(std::max(j.height, 0)));
        }
        for (int32_t m = 0; m < mattes; ++m) {
            softgpu::Resource* dst = from.sharedMattes[m] ? from.sharedMattes[m] : j.mainMattes[m];
            copyRows(list, dst, sourceMattes[m], false, 4, j.width, first, last);
        }
        if (j.mainCounter) {
            softgpu::Resource* dst = from.sharedCounter ? from.sharedCounter : j.mainCounter;
            copyRows(list, dst, sourceCounter, false, 1, j.width, first, last);
        }
    };

    // The band walk: bands follow one another in device order from the top row; device 0's
    // rows are already in place. Rows that add up to nothing would never reach the bottom.
    int64_t bandRows = 0;
    for (int32_t d = 0; d < count; ++d) bandRows += std::max(j.devices[d].rows, 0);
    if (bandRows > 0) {
        int32_t rowStart = 0;
        for (int32_t d = 0; rowStart < j.height; d = (d + 1) % count) {
            const CopyOutputsDeviceJob& dev = j.devices[d];
            const int32_t rows = std::max(dev.rows, 0);
            if (d != 0) {
                const int32_t rowEnd = std::min(rowStart + rows, j.height);
                copyBand(listOf(dev.copyCommands), dev, dev.elements, dev.mattes, dev.counter, rowStart,
                         rowEnd);
            }
            rowStart += rows;
        }
    }

    // Secondary copies signal V; the main copy queue waits for all of them.
    const CommandWrapper* main = j.devices[0].copyCommands;
    bool anyShared = false;
    for (int32_t d = 1; d < count; ++d) {
        CommandWrapper* w = j.devices[d].copyCommands;
        if (!w) continue;
        w->execute();
        if (2 * d + 1 < fences.count() && fences[2 * d + 1] && w->queue)
            w->queue->signal(fences[2 * d + 1].get(), value);
        anyShared |= j.devices[d].sharedElements[kBeautyOutput] != nullptr;
    }
    for (int32_t d = 1; d < count; ++d)
        if (main && main->queue && 2 * d < fences.count() && fences[2 * d])
            main->queue->wait(fences[2 * d].get(), value);
    ++fenceValue;

    // Bands that arrived in the shared heap move into the main device's own buffers, each
    // device's rows exactly where the walk put them (adjacent bands in one copy).
    const CopyOutputsDeviceJob& first = j.devices[0];
    if (anyShared && main && bandRows > 0) {
        CopyOutputsDeviceJob toMain = first;
        for (softgpu::Resource*& r : toMain.sharedElements) r = nullptr;
        for (softgpu::Resource*& r : toMain.sharedMattes) r = nullptr;
        toMain.sharedCounter = nullptr;
        int32_t runStart = -1, runEnd = -1;
        auto flush = [&] {
            if (runStart >= 0 && runEnd > runStart)
                copyBand(main->list.get(), toMain, first.sharedElements, first.sharedMattes,
                         first.sharedCounter, runStart, runEnd);
            runStart = runEnd = -1;
        };
        int32_t rowStart = 0;
        for (int32_t d = 0; rowStart < j.height; d = (d + 1) % count) {
            const CopyOutputsDeviceJob& dev = j.devices[d];
            const int32_t rows = std::max(dev.rows, 0);
            const int32_t rowEnd = std::min(rowStart + rows, j.height);
            if (d != 0 && dev.sharedElements[kBeautyOutput] && rowEnd > rowStart) {
                if (runEnd != rowStart) flush();
                if (runStart < 0) runStart = rowStart;
                runEnd = rowEnd;
            }
            rowStart += rows;
        }
        flush();
    }

    CommandWrapper* mainWrapper = j.devices[0].copyCommands;
    if (mainWrapper) {
        mainWrapper->execute();
        mainWrapper->waitIdle();
    }
    for (int32_t d = 0; d < count; ++d)
        if (j.devices[d].copyCommands) j.devices[d].copyCommands->nextAllocator();

    // The duration is in place before the starter can see the event.
    lastCopyMicroseconds = uint64_t(timer.elapsed(2));
    event.set();
}

}  // namespace nebx
