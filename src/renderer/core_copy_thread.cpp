// The copy-outputs thread and the core's side of it: filling the per-frame job, handing the
// output buffers between the direct queues and the copy queues, and the auto-exposure
// broadcast from device 0.
#include "src/renderer/core_copy_thread.h"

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
#include "src/gpu/device.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/load_balancer.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"

namespace nebx {

using softgpu::ResourceBarrier;
using softgpu::ResourceStates;

namespace {

// Gathers the row bands rendered by several devices into device 0's output buffers.
// startOutputCopy fills a job, moves the outputs from UnorderedAccess to Common and hands the job
// to run, which copies the bands of the secondary devices straight into the main buffers or by way
// of shared ones, then sets an event. finishOutputCopy waits on that event and moves the outputs
// back. The two sides share a pair of fences per device and one rising counter, fenceValue, so
// each release has to be paired with an acquire of the same parity and the same extras.
constexpr const char* kInitWhere = "CopyOutputsThread::init";

// Copies rows [first, last) of one output from src to dst on list: the texture by a box
// (cut to both textures' extents), buffers by bytesPerPixel x width bytes per row.
void copyRows(softgpu::CommandList* list, softgpu::Resource* dst, softgpu::Resource* src, bool texture,
              uint32_t bytesPerPixel, int32_t width, int32_t first, int32_t last) {
    if (!list || !dst || !src || last < first) return;
    if (texture) {
        const softgpu::ResourceDesc& s = src->getDesc();
        const softgpu::ResourceDesc& d = dst->getDesc();
        // The texture width is 64 bits wide, so the smallest of the three is taken in 64 bits and
        // narrowed afterwards, when it can no longer exceed the job's width.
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
        // The far sides of a box are exclusive, so front 0 and back 1 select the single slice of a
        // 2D texture.
        box.back = 1;
        list->copyTextureRegion(&to, 0, uint32_t(first), 0, &from, &box);
        return;
    }
    // Widened before multiplying, since 16 bytes by 16384 by 16384 pixels already needs 33 bits.
    // For 8 bytes a pixel, width 100 and rows 30 to 50, a row is 800 bytes, the offset 24000 and
    // the length 16000.
    const uint64_t rowBytes = uint64_t(bytesPerPixel) * uint64_t(width);
    const uint64_t offset = rowBytes * uint64_t(first);
    uint64_t bytes = rowBytes * uint64_t(last - first);
    // Never past either buffer, whatever sizes the job was filled with.
    const uint64_t room = std::min(dst->dataSize(), src->dataSize());
    if (offset >= room) bytes = 0;
    // With 32000 bytes of room, an offset of 24000 cuts a 16000 byte band to 8000. The inner
    // minimum keeps the unsigned subtraction from wrapping when the offset lies past the room.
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

// Grows to exactly count entries, keeps the old ones and never shrinks, so a job reused each frame
// allocates only when the number of devices rises. Growing moves the array: pointers and
// references into devices taken before the call are no longer valid after it.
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
    // One instance for the whole process: its fences, counter and event are common to every core
    // that copies outputs.
    static CopyOutputsThread thread;
    return thread;
}

CopyOutputsThread::~CopyOutputsThread() { releaseFences(); }

// Clears the fences but leaves fenceValue as it is. An empty table is also what makes init create
// fences again and startOutputCopy treat the next frame as the first.
void CopyOutputsThread::releaseFences() { fences.clear(); }

// Fills the table with two entries per device: 2d is the fence as the main device sees it, 2d + 1
// the same fence as device d sees it. Device 2 thus uses entries 4 and 5. The size comes from the
// first job and holds until releaseFences, which is why users of the table compare their index
// with its count.
void CopyOutputsThread::init(const CopyOutputsJob& job) {
    if (fences.count() != 0 || job.deviceCount <= 0) return;
    fences.setCount(2 * job.deviceCount);
    const CommandWrapper* main = job.devices[0].copyCommands;
    if (!main || !main->device) return;
    softgpu::Result hr = main->device->createFence(0, softgpu::FenceFlags::None, fences[0]);
    if (softgpu::failed(hr)) reportD3DError(hr, kInitWhere, __LINE__);
    // Device 0 is on both sides of its own pair, so one fence fills both entries and needs no
    // sharing.
    fences[1] = fences[0];
    for (int32_t d = 1; d < job.deviceCount; ++d) {
        const CommandWrapper* w = job.devices[d].copyCommands;
        // Created on the main device and shareable across adapters, since device d may be another
        // GPU that has to open it through a handle.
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
        // The handle serves only to open the fence; the opened fence stays valid without it, while
        // an unclosed handle would leak.
        softgpu::closeSharedHandle(handle);
    }
}

// The job travels as a bare integer and is not copied. The caller has to keep it alive and
// unchanged until the run is over; the core does so by holding it in frameCopyJob.
void CopyOutputsThread::start(TsUtils::ThreadManager* threads, CopyOutputsJob* job) {
    const uint64_t argument = reinterpret_cast<uint64_t>(job);
    // Without a worker the copy runs here, so that the event is always set.
    if (!threads || threads->runProcedure(this, argument) != 0) run(argument);
}

void CopyOutputsThread::wait() { event.wait(kxos::INFINITE); }

// Works in two stages. Secondary devices first copy their bands on their own copy queues, then the
// main copy queue, held back by the fences, moves whatever went through shared buffers into the
// main ones. The event is set on the early return too, as a waiter has no timeout.
void CopyOutputsThread::run(uint64_t argument) {
    TsUtils::HighResTimer timer;
    event.reset();
    // A run takes two values. From a counter of 4, the secondary copy queues signal 5 and the
    // counter is left at 6, which acquireOutputs then signals from the direct queues and the next
    // releaseOutputs waits for.
    const uint64_t value = ++fenceValue;
    auto* job = reinterpret_cast<CopyOutputsJob*>(argument);
    if (!job || job->deviceCount <= 0 || !job->devices) {
        lastCopyMicroseconds = uint64_t(timer.elapsed(2));
        event.set();
        return;
    }
    CopyOutputsJob& j = *job;
    // The array holds capacity entries, so a larger deviceCount must not lead the loops past its
    // end.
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
            // A shared buffer takes precedence: a device that has one writes there, and the second
            // stage below brings the rows home. Without one the device writes into the main buffer
            // directly.
            softgpu::Resource* dst = from.sharedElements[k] ? from.sharedElements[k] : j.mainElements[k];
            // The overlay is the one output copied as a texture; the other kinds are plain
            // buffers.
            copyRows(list, dst, sources[k], k == kOverlayOutput, outputBytesPerPixel(k), j.width, first,
                     last);
        }
        for (int32_t m = 0; m < mattes; ++m) {
            softgpu::Resource* dst = from.sharedMattes[m] ? from.sharedMattes[m] : j.mainMattes[m];
            copyRows(list, dst, sourceMattes[m], false, 4, j.width, first, last);
        }
        // A null mainCounter turns the counter copy off for the whole job. The counter is copied
        // at one byte per pixel.
        if (j.mainCounter) {
            softgpu::Resource* dst = from.sharedCounter ? from.sharedCounter : j.mainCounter;
            copyRows(list, dst, sourceCounter, false, 1, j.width, first, last);
        }
    };

    // The band walk: bands follow one another in device order from the top row; device 0's
    // rows are already in place. Rows that add up to nothing would never reach the bottom.
    int64_t bandRows = 0;
    // Negative shares count as zero here and in both walks, so a band never moves the row position
    // backwards. The sum is 64 bits wide so that large shares cannot overflow it.
    for (int32_t d = 0; d < count; ++d) bandRows += std::max(j.devices[d].rows, 0);
    if (bandRows > 0) {
        int32_t rowStart = 0;
        // The walk starts over at device 0 while rows remain. With shares of 30 and 20 and a
        // height of 100, device 0 owns rows 0 to 30 and 50 to 80, device 1 owns 30 to 50 and 80 to
        // 100. The ends are exclusive.
        for (int32_t d = 0; rowStart < j.height; d = (d + 1) % count) {
            const CopyOutputsDeviceJob& dev = j.devices[d];
            const int32_t rows = std::max(dev.rows, 0);
            if (d != 0) {
                // The last band is cut at the image's bottom, since the shares need not add up to
                // the height.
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
        // The list is submitted before the signal, because a queue reaches a signal only after the
        // work submitted ahead of it.
        w->execute();
        if (2 * d + 1 < fences.count() && fences[2 * d + 1] && w->queue)
            w->queue->signal(fences[2 * d + 1].get(), value);
        // The beauty output stands for the whole device here: if it has a shared buffer, the
        // device's bands are taken to need the second stage.
        anyShared |= j.devices[d].sharedElements[kBeautyOutput] != nullptr;
    }
    // The waits are queued before the main list is executed below, so they hold back the second
    // stage and not the calling thread.
    for (int32_t d = 1; d < count; ++d)
        if (main && main->queue && 2 * d < fences.count() && fences[2 * d])
            main->queue->wait(fences[2 * d].get(), value);
    // Moves on to a value no copy queue has signalled. acquireOutputs uses it to mark the outputs
    // as taken back by the direct queues.
    ++fenceValue;

    // Bands that arrived in the shared heap move into the main device's own buffers, each
    // device's rows exactly where the walk put them (adjacent bands in one copy).
    const CopyOutputsDeviceJob& first = j.devices[0];
    if (anyShared && main && bandRows > 0) {
        // A copy of device 0's entry with its shared targets cleared, so that copyBand falls back
        // to the main buffers as the destination. The sources are device 0's own views of the
        // shared buffers.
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
        // Has to step exactly as the first walk does: the rows in the shared buffers lie where
        // that walk placed them, and a different step would copy rows nobody wrote.
        for (int32_t d = 0; rowStart < j.height; d = (d + 1) % count) {
            const CopyOutputsDeviceJob& dev = j.devices[d];
            const int32_t rows = std::max(dev.rows, 0);
            const int32_t rowEnd = std::min(rowStart + rows, j.height);
            if (d != 0 && dev.sharedElements[kBeautyOutput] && rowEnd > rowStart) {
                // A gap closes the current run. Shares of 30, 20 and 50 over 100 rows give one
                // copy of rows 30 to 100, while the two-device case of 30 and 20 gives two, 30 to
                // 50 and 80 to 100, as device 0's band lies between them.
                if (runEnd != rowStart) flush();
                if (runStart < 0) runStart = rowStart;
                runEnd = rowEnd;
            }
            rowStart += rows;
        }
        // The walk ends with its last run still open, so that run is copied here.
        flush();
    }

    CommandWrapper* mainWrapper = j.devices[0].copyCommands;
    if (mainWrapper) {
        mainWrapper->execute();
        // The main queue waited for the secondary copies, so its going idle covers their work as
        // well. Only then are the allocators advanced below.
        mainWrapper->waitIdle();
    }
    for (int32_t d = 0; d < count; ++d)
        if (j.devices[d].copyCommands) j.devices[d].copyCommands->nextAllocator();

    // The duration is in place before the starter can see the event.
    lastCopyMicroseconds = uint64_t(timer.elapsed(2));
    event.set();
}

// ---- The core's side

namespace {

// An index outside the table gives null, which the copy job reads as "no such buffer"; a table
// left empty therefore needs no special case.
softgpu::Resource* resourceAt(const TsUtils::Table<RenderOutputs::ResourcePtr>& table, int32_t index) {
    return index >= 0 && index < table.count() ? table[index].get() : nullptr;
}

}  // namespace

// Describes the current parity's buffers, so it has to run before the frame flips frameParity. It
// resets the mattes and counters; fillCopyJobMattes can add them afterwards.
void TamiroCore::fillCopyJob(CopyOutputsJob& job) {
    const int32_t count = devices->count();
    job.reserve(count);
    job.deviceCount = count;
    job.width = renderWidth;
    job.height = renderHeight;
    job.outputFlags = outputFlags;
    job.mattes = 0;
    job.mainCounter = nullptr;
    std::memset(job.mainMattes, 0, sizeof job.mainMattes);
    const RenderOutputs& out = outputResources;
    for (int32_t d = 0; d < count; ++d) {
        CopyOutputsDeviceJob& dev = job.devices[d];
        // The job is reused from frame to frame, so old pointers are wiped before the new ones are
        // filled in.
        dev = CopyOutputsDeviceJob{};
        dev.copyCommands = (*devices)[d]->copyWrapper;
        dev.rows = loadBalancer ? loadBalancer->share(d) : 0;
        for (int k = 0; k < kOutputKindCount; ++k) {
            if (d == 0)
                job.mainElements[k] = resourceAt(out.outputElements, frameParity * kOutputKindCount + k);
            else
                dev.elements[k] = resourceAt(out.outputElements, (2 * d + frameParity) * kOutputKindCount + k);
            // The shared table is ordered by kind first, then device: with 3 devices, kind 2 of
            // device 1 is entry 7. Device 0 gets its view as well, because the second stage reads
            // through it.
            dev.sharedElements[k] = resourceAt(out.sharedElements, k * count + d);
        }
    }
}

// Call it after fillCopyJob, which sizes the device array and clears the fields set here; the
// other order would lose the mattes.
void TamiroCore::fillCopyJobMattes(CopyOutputsJob& job) {
    const int32_t count = devices->count();
    const RenderOutputs& out = outputResources;
    const int32_t stride = out.outputMattes.count() / count;
    // Only the number copied is capped. The stride stays uncapped because it describes the table's
    // layout: 12 entries over 3 devices give a stride of 4, so matte 1 of device 2 is entry 9.
    job.mattes = std::min(stride, int32_t(kMaxMattes));
    for (int32_t m = 0; m < job.mattes; ++m) {
        job.mainMattes[m] = resourceAt(out.outputMattes, m);
        for (int32_t d = 0; d < count; ++d) {
            if (d > 0) job.devices[d].mattes[m] = resourceAt(out.outputMattes, d * stride + m);
            job.devices[d].sharedMattes[m] = resourceAt(out.sharedMattes, m * count + d);
        }
    }
    // Without mattes mainCounter keeps the null from fillCopyJob, and so the sample counts are not
    // copied either.
    if (job.mattes == 0 || !scene) return;
    auto counter = [&](int32_t d) {
        return d < scene->deviceData.count() ? scene->deviceData[d].gpu.matteCounter.get() : nullptr;
    };
    job.mainCounter = counter(0);
    for (int32_t d = 0; d < count; ++d) {
        if (d > 0) job.devices[d].counter = counter(d);
        job.devices[d].sharedCounter = resourceAt(out.sharedCounters, d);
    }
}

namespace {

// The transitions of one device's outputs of a parity (with extras its mattes and its
// sample-count buffer), submitted in one call.
void transitionOutputs(TamiroCore& core, int32_t d, bool withExtras, ResourceStates before,
                       ResourceStates after) {
    Device& device = *(*core.devices)[d];
    // Device d's barriers go on its direct list and are only recorded here; the callers execute
    // the lists.
    if (!device.directWrapper || !device.directWrapper->list) return;
    const RenderOutputs& out = core.outputResources;
    TsUtils::Table<ResourceBarrier> barriers{100};
    auto add = [&](const RenderOutputs::ResourcePtr& r) {
        if (r) barriers.add(ResourceBarrier::makeTransition(r.get(), before, after));
    };
    // Uses the parity stored at release, not the current one, so that both directions name the
    // same buffers.
    for (int k = 0; k < kOutputKindCount; ++k) add(out.element(d, core.outputCopyParity, k));
    if (withExtras) {
        const int32_t count = core.devices->count();
        const int32_t mattes = count > 0 ? std::min(out.outputMattes.count() / count, kMaxMattes) : 0;
        for (int32_t m = 0; m < mattes; ++m)
            add(out.outputMattes[d * (out.outputMattes.count() / count) + m]);
        if (core.scene && d < core.scene->deviceData.count()) add(core.scene->deviceData[d].gpu.matteCounter);
    }
    if (barriers.count() > 0)
        device.directWrapper->list->resourceBarrier(uint32_t(barriers.count()), &barriers[0]);
}

}  // namespace

void TamiroCore::releaseOutputs(bool withExtras) {
    CopyOutputsThread& copier = copyOutputsThread();
    // Taken back in this parity, even after the frame flipped it.
    outputCopyParity = frameParity;
    for (int32_t d = 0; d < devices->count(); ++d) {
        CommandWrapper* w = (*devices)[d]->directWrapper;
        if (!w) continue;
        // Submits the frame's recorded work first. A queue's wait holds back only what is
        // submitted later, which here is the transition to Common.
        w->execute();
        if (2 * d + 1 < copier.fences.count() && copier.fences[2 * d + 1] && w->queue)
            w->queue->wait(copier.fences[2 * d + 1].get(), copier.fenceValue);
        transitionOutputs(*this, d, withExtras, ResourceStates::UnorderedAccess, ResourceStates::Common);
    }
    for (Device* d : *devices)
        if (d->directWrapper) d->directWrapper->execute();
}

void TamiroCore::acquireOutputs(bool withExtras) {
    CopyOutputsThread& copier = copyOutputsThread();
    for (int32_t d = 0; d < devices->count(); ++d)
        transitionOutputs(*this, d, withExtras, ResourceStates::Common, ResourceStates::UnorderedAccess);
    for (Device* d : *devices)
        if (d->directWrapper) d->directWrapper->execute();
    // Signals after the transitions were submitted, so that reaching the value means the outputs
    // are back in UnorderedAccess. The next releaseOutputs waits for this same value.
    for (int32_t d = 0; d < devices->count(); ++d) {
        CommandWrapper* w = (*devices)[d]->directWrapper;
        if (w && w->queue && 2 * d + 1 < copier.fences.count() && copier.fences[2 * d + 1])
            w->queue->signal(copier.fences[2 * d + 1].get(), copier.fenceValue);
    }
}

// Copies device 0's exposure value into the buffer of each other device, then makes the direct
// queues of those devices wait for the copy. It expects the source in UnorderedAccess and returns
// it to that state.
void TamiroCore::broadcastExposure() {
    const int32_t count = devices->count();
    const RenderOutputs& out = outputResources;
    if (count < 2 || out.outputAutoExposure.count() < count) return;
    Device& first = *(*devices)[0];
    CommandWrapper* w = first.directWrapper;
    const RenderOutputs::ResourcePtr& source = out.outputAutoExposure[0];
    if (!w || !w->list || !source) return;
    w->transition(source, ResourceStates::UnorderedAccess, ResourceStates::CopySource);
    // Each broadcast has its own fence value, so a wait cannot be met by the signal of an earlier
    // one.
    ++exposureBroadcasts;
    for (int32_t j = 1; j < count; ++j) {
        const Device& other = *(*devices)[j];
        // Linked nodes reach each other's buffer; separate GPUs go through device 0's view of
        // the shared one.
        const bool linked = other.device.get() == first.device.get() && first.nodeIndex < other.nodeIndex;
        const RenderOutputs::ResourcePtr* target = nullptr;
        if (linked)
            target = &out.outputAutoExposure[j];
        else if (j < out.sharedAutoExposure.count())
            target = &out.sharedAutoExposure[j];
        if (!target || !*target) continue;
        // The node's own buffer lives in the common state; the shared view rests as a copy source.
        const ResourceStates rest = linked ? ResourceStates::Common : ResourceStates::CopySource;
        w->transition(*target, rest, ResourceStates::CopyDest);
        w->list->copyBufferRegion(target->get(), 0, source.get(), 0, 4);
        w->transition(*target, ResourceStates::CopyDest, rest);
    }
    w->transition(source, ResourceStates::CopySource, ResourceStates::UnorderedAccess);
    w->execute();
    for (int32_t j = 1; j < count; ++j) {
        // The pairs start at device 1, as device 0 does not wait for itself: device 1 has entries
        // 0 and 1, device 3 entries 4 and 5. The first of a pair is signalled on device 0's queue,
        // the second waited for on the other device's.
        const int32_t e = 2 * (j - 1);
        CommandWrapper* wj = (*devices)[j]->directWrapper;
        if (e + 1 >= autoExpFences.count() || !autoExpFences[e] || !autoExpFences[e + 1]) continue;
        if (w->queue) w->queue->signal(autoExpFences[e].get(), exposureBroadcasts);
        if (!wj) continue;
        // Sends off what is already recorded, so that only commands submitted after this point
        // wait for the new exposure.
        wj->execute();
        if (wj->queue) wj->queue->wait(autoExpFences[e + 1].get(), exposureBroadcasts);
    }
}

void TamiroCore::startOutputCopy() {
    if (devices->count() < 2) return;
    // A copy not yet taken back ends first: runs never overlap.
    finishOutputCopy();
    if (!frameCopyJob) frameCopyJob = new CopyOutputsJob;
    // Comes before releaseOutputs so that the job and the transitions are built from the same
    // frameParity.
    fillCopyJob(*frameCopyJob);
    CopyOutputsThread& copier = copyOutputsThread();
    if (copier.fences.count() == 0) {
        // The first multi-GPU frame only creates the fences; every direct queue marks its
        // outputs as free to copy.
        copier.init(*frameCopyJob);
        for (int32_t d = 0; d < devices->count(); ++d) {
            CommandWrapper* w = (*devices)[d]->directWrapper;
            // New fences start at 0 while fenceValue may be higher after an earlier releaseFences.
            // If it stood at 6, the next releaseOutputs would wait for 6, and this signal is what
            // lets that wait end.
            if (w && w->queue && 2 * d + 1 < copier.fences.count() && copier.fences[2 * d + 1])
                w->queue->signal(copier.fences[2 * d + 1].get(), copier.fenceValue);
        }
        waitForDevices();
        // Leaves outputCopyRunning false: no output was moved to Common this time, so
        // finishOutputCopy must not move any back.
        return;
    }
    releaseOutputs(false);
    // The copy queues do not wait for the direct queues in run, so the writes and the transitions
    // to Common have to be finished before the copy starts.
    waitForDevices();
    if (postProcessOptions && postProcessOptions->auto_exposure &&
        postProcessOptions->auto_exposure->getBool())
        broadcastExposure();
    outputCopyRunning = true;
    copier.start(hub->threadManager, frameCopyJob);
}

void TamiroCore::finishOutputCopy() {
    // The flag makes a repeated call harmless. A second acquire would declare the outputs to be in
    // Common when they are already in UnorderedAccess.
    if (!outputCopyRunning) return;
    copyOutputsThread().wait();
    outputCopyRunning = false;
    acquireOutputs(false);
}

}  // namespace nebx
