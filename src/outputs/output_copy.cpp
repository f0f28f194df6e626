/*
 * Lends each GPU's render outputs to a copy thread and takes them back. A normal frame goes
 * through start, which moves the outputs to the common state and sets the thread running; the next
 * start, gather or the destructor calls finish, which waits and returns them to unordered access.
 * Gathering does the whole round trip at once and adds mattes and their counters. The parity
 * stored on release and the m_running flag link the two halves, so a release needs exactly one
 * matching acquire.
 */
#include "src/outputs/output_copy.h"

#include <algorithm>
#include <cstring>

#include "platform/softgpu/command_list.h"
#include "platform/softgpu/command_queue.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/fence.h"
#include "platform/softgpu/resource.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/outputs/copy_outputs_thread.h"
#include "src/outputs/render_outputs.h"

namespace nebx {

using softgpu::ResourceBarrier;
using softgpu::ResourceStates;

namespace {

// Out-of-range indices give null, so tables that are shorter or empty in some setups just leave
// job slots unset. The pointer is borrowed from the table.
softgpu::Resource* resourceAt(const TsUtils::Table<RenderOutputs::ResourcePtr>& table, int32_t index) {
    return index >= 0 && index < table.count() ? table[index].get() : nullptr;
}

// The transitions of one device's outputs of a parity (with extras its mattes and its
// sample-count buffer), submitted in one call.
void transitionOutputs(const TsUtils::Table<Device*>& devices, const RenderOutputs& out, int32_t d,
                       int32_t parity, const OutputCopyFrame* extras, ResourceStates before,
                       ResourceStates after) {
    Device& device = *devices[d];
    if (!device.directWrapper || !device.directWrapper->list) return;
    TsUtils::Table<ResourceBarrier> barriers{100};
    auto add = [&](softgpu::Resource* r) {
        // Outputs that were not created are skipped, since a transition needs a resource.
        if (r) barriers.add(ResourceBarrier::makeTransition(r, before, after));
    };
    for (int k = 0; k < kOutputKindCount; ++k) add(out.element(d, parity, k).get());
    if (extras) {
        const int32_t count = devices.count();
        const int32_t mattes = count > 0 ? std::min(out.outputMattes.count() / count, kMaxMattes) : 0;
        // The table is laid out device by device. With 6 mattes on 2 devices the stride is 3, so
        // device 1 starts at index 3; the stride stays uncapped even when kMaxMattes limits how
        // many are visited.
        for (int32_t m = 0; m < mattes; ++m)
            add(out.outputMattes[d * (out.outputMattes.count() / count) + m].get());
        if (extras->hasMatteCounters && d < extras->matteCounters.count()) add(extras->matteCounters[d]);
    }
    // With no barriers there is no first element to point at, so the call is left out.
    if (barriers.count() > 0)
        device.directWrapper->list->resourceBarrier(uint32_t(barriers.count()), &barriers[0]);
}

}  // namespace

OutputCopy::OutputCopy(const TsUtils::Table<Device*>& devices, const RenderOutputs& outputs,
                       TsUtils::ThreadManager* threads)
    : m_devices(devices), m_outputs(outputs), m_threads(threads) {}

OutputCopy::~OutputCopy() {
    // The copy thread works on m_job, so a running copy has to end before the job is deleted.
    finish();
    delete m_job;
}

void OutputCopy::release() {
    m_exposureFences.clear();
    delete m_job;
    m_job = nullptr;
    copyOutputsThread().releaseFences();
}

void OutputCopy::waitIdle() {
    for (Device* d : m_devices)
        if (d && d->directWrapper) d->directWrapper->waitIdle();
}

void OutputCopy::createExposureFences() {
    const int32_t count = m_devices.count();
    if (count < 2) return;
    // Secondary device j (device j + 1) has entries 2j and 2j + 1.
    m_exposureFences.setCount(2 * (count - 1));
    const softgpu::Ref<softgpu::Device>& d0 = m_devices[0]->device;
    for (int32_t j = 0; j + 1 < count; ++j) {
        const softgpu::Ref<softgpu::Device>& dj = m_devices[j + 1]->device;
        // One fence seen from two devices: the even entry is device 0's object, which it signals,
        // and the odd entry is the secondary device's view, on which that device waits. A failure
        // leaves the pair incomplete and broadcastExposure passes over it; the other pairs are
        // still made.
        softgpu::Result hr =
            d0->createFence(0, softgpu::FenceFlags::Shared | softgpu::FenceFlags::SharedCrossAdapter,
                            m_exposureFences[2 * j]);
        if (softgpu::failed(hr)) {
            reportD3DError(hr, "nebx::TamiroCore::TamiroCore", 248);
            continue;
        }
        softgpu::SharedHandle handle{};
        hr = d0->createSharedHandle(m_exposureFences[2 * j].get(), nullptr, softgpu::kGenericAll, nullptr,
                                    &handle);
        if (softgpu::failed(hr)) {
            reportD3DError(hr, "nebx::TamiroCore::TamiroCore", 250);
            continue;
        }
        hr = dj->openSharedHandle(handle, m_exposureFences[2 * j + 1]);
        if (softgpu::failed(hr)) reportD3DError(hr, "nebx::TamiroCore::TamiroCore", 251);
        // The handle only serves to open the fence, so it is closed whether or not opening worked.
        softgpu::closeSharedHandle(handle);
    }
}

// Fills the job with borrowed pointers for one frame. Matte fields are cleared here, so a plain
// copy carries none; fillJobMattes must run afterwards to set them.
void OutputCopy::fillJob(CopyOutputsJob& job, const OutputCopyFrame& frame) const {
    const int32_t count = m_devices.count();
    job.reserve(count);
    job.deviceCount = count;
    job.width = frame.width;
    job.height = frame.height;
    job.outputFlags = frame.outputFlags;
    job.mattes = 0;
    job.mainCounter = nullptr;
    std::memset(job.mainMattes, 0, sizeof job.mainMattes);
    const RenderOutputs& out = m_outputs;
    for (int32_t d = 0; d < count; ++d) {
        CopyOutputsDeviceJob& dev = job.devices[d];
        // The job is reused between frames; the reset keeps pointers of an earlier frame from
        // surviving.
        dev = CopyOutputsDeviceJob{};
        dev.copyCommands = m_devices[d]->copyWrapper;
        dev.rows = d < frame.rows.count() ? frame.rows[d] : 0;
        for (int k = 0; k < kOutputKindCount; ++k) {
            // Elements are ordered by device, then parity, then kind: device 1 at parity 1 begins
            // at 3 * kOutputKindCount. Device 0's go into the job's main slots, so its own
            // elements stay null. The shared table is ordered by kind first, hence k * count + d.
            if (d == 0)
                job.mainElements[k] = resourceAt(out.outputElements, frame.parity * kOutputKindCount + k);
            else
                dev.elements[k] =
                    resourceAt(out.outputElements, (2 * d + frame.parity) * kOutputKindCount + k);
            dev.sharedElements[k] = resourceAt(out.sharedElements, k * count + d);
        }
    }
}

void OutputCopy::fillJobMattes(CopyOutputsJob& job, const OutputCopyFrame& frame) const {
    const int32_t count = m_devices.count();
    const RenderOutputs& out = m_outputs;
    // The division requires at least one device.
    const int32_t stride = out.outputMattes.count() / count;
    job.mattes = std::min(stride, int32_t(kMaxMattes));
    for (int32_t m = 0; m < job.mattes; ++m) {
        // The two matte tables are ordered differently. With 2 devices and 3 mattes each, matte 1
        // of device 1 is outputMattes[4] but sharedMattes[3].
        job.mainMattes[m] = resourceAt(out.outputMattes, m);
        for (int32_t d = 0; d < count; ++d) {
            if (d > 0) job.devices[d].mattes[m] = resourceAt(out.outputMattes, d * stride + m);
            job.devices[d].sharedMattes[m] = resourceAt(out.sharedMattes, m * count + d);
        }
    }
    // Counters travel only along with mattes, which lets gather decide about both from job.mattes.
    if (job.mattes == 0 || !frame.hasMatteCounters) return;
    auto counter = [&](int32_t d) {
        return d < frame.matteCounters.count() ? frame.matteCounters[d] : nullptr;
    };
    job.mainCounter = counter(0);
    for (int32_t d = 0; d < count; ++d) {
        if (d > 0) job.devices[d].counter = counter(d);
        job.devices[d].sharedCounter = resourceAt(out.sharedCounters, d);
    }
}

void OutputCopy::releaseOutputs(const OutputCopyFrame& frame, bool withExtras) {
    CopyOutputsThread& copier = copyOutputsThread();
    // Taken back in this parity, even after the frame flipped it.
    m_parity = frame.parity;
    for (int32_t d = 0; d < m_devices.count(); ++d) {
        CommandWrapper* w = m_devices[d]->directWrapper;
        if (!w) continue;
        // The order matters: work already recorded is submitted first, then the queue is told to
        // wait, so only the transitions submitted afterwards are held back by the fence.
        w->execute();
        if (2 * d + 1 < copier.fences.count() && copier.fences[2 * d + 1] && w->queue)
            w->queue->wait(copier.fences[2 * d + 1].get(), copier.fenceValue);
        transitionOutputs(m_devices, m_outputs, d, m_parity, withExtras ? &frame : nullptr,
                          ResourceStates::UnorderedAccess, ResourceStates::Common);
    }
    for (Device* d : m_devices)
        if (d->directWrapper) d->directWrapper->execute();
}

// Mirror of releaseOutputs; withExtras must match the release, or the before states would be wrong
// for the mattes and counters.
void OutputCopy::acquireOutputs(const OutputCopyFrame& frame, bool withExtras) {
    CopyOutputsThread& copier = copyOutputsThread();
    for (int32_t d = 0; d < m_devices.count(); ++d)
        transitionOutputs(m_devices, m_outputs, d, m_parity, withExtras ? &frame : nullptr,
                          ResourceStates::Common, ResourceStates::UnorderedAccess);
    for (Device* d : m_devices)
        if (d->directWrapper) d->directWrapper->execute();
    // Signalled after the transitions were submitted, so the fence reaches its value only once the
    // outputs are back in unordered access.
    for (int32_t d = 0; d < m_devices.count(); ++d) {
        CommandWrapper* w = m_devices[d]->directWrapper;
        if (w && w->queue && 2 * d + 1 < copier.fences.count() && copier.fences[2 * d + 1])
            w->queue->signal(copier.fences[2 * d + 1].get(), copier.fenceValue);
    }
}

// Copies device 0's 4-byte exposure value to the other devices and makes their later work wait for
// it. The copies are all recorded on device 0's list.
void OutputCopy::broadcastExposure() {
    const int32_t count = m_devices.count();
    const RenderOutputs& out = m_outputs;
    if (count < 2 || out.outputAutoExposure.count() < count) return;
    Device& first = *m_devices[0];
    CommandWrapper* w = first.directWrapper;
    const RenderOutputs::ResourcePtr& source = out.outputAutoExposure[0];
    if (!w || !w->list || !source) return;
    w->transition(source, ResourceStates::UnorderedAccess, ResourceStates::CopySource);
    // Serves as the fence value. The fences start at 0 and the first broadcast uses 1, so a wait
    // can't be satisfied by an earlier broadcast.
    ++m_exposureBroadcasts;
    for (int32_t j = 1; j < count; ++j) {
        const Device& other = *m_devices[j];
        // Linked nodes reach each other's buffer; separate GPUs go through device 0's view of
        // the shared one.
        const bool linked = other.device.get() == first.device.get() && first.nodeIndex < other.nodeIndex;
        const RenderOutputs::ResourcePtr* target = nullptr;
        if (linked)
            target = &out.outputAutoExposure[j];
        else if (j < out.sharedAutoExposure.count())
            target = &out.sharedAutoExposure[j];
        // A device without a target gets no copy, but its fence is still signalled below.
        if (!target || !*target) continue;
        // The node's own buffer lives in the common state; the shared view rests as a copy source.
        const ResourceStates rest = linked ? ResourceStates::Common : ResourceStates::CopySource;
        w->transition(*target, rest, ResourceStates::CopyDest);
        w->list->copyBufferRegion(target->get(), 0, source.get(), 0, 4);
        w->transition(*target, ResourceStates::CopyDest, rest);
    }
    w->transition(source, ResourceStates::CopySource, ResourceStates::UnorderedAccess);
    // The copies must be submitted before the signals, otherwise a device could pass its wait
    // while the old value is still there.
    w->execute();
    for (int32_t j = 1; j < count; ++j) {
        const int32_t e = 2 * (j - 1);
        CommandWrapper* wj = m_devices[j]->directWrapper;
        if (e + 1 >= m_exposureFences.count() || !m_exposureFences[e] || !m_exposureFences[e + 1]) continue;
        if (w->queue) w->queue->signal(m_exposureFences[e].get(), m_exposureBroadcasts);
        if (!wj) continue;
        // Submits what this device has recorded so far, so that the wait holds back only what
        // follows.
        wj->execute();
        if (wj->queue) wj->queue->wait(m_exposureFences[e + 1].get(), m_exposureBroadcasts);
    }
}

void OutputCopy::start(const OutputCopyFrame& frame, bool autoExposure) {
    if (m_devices.count() < 2) return;
    // A copy not yet taken back ends first: runs never overlap.
    finish();
    if (!m_job) m_job = new CopyOutputsJob;
    // Safe to overwrite only because finish has ended the previous run, which used the same job.
    fillJob(*m_job, frame);
    CopyOutputsThread& copier = copyOutputsThread();
    if (copier.fences.count() == 0) {
        // The first multi-GPU frame only creates the fences; every direct queue marks its
        // outputs as free to copy.
        copier.init(*m_job);
        for (int32_t d = 0; d < m_devices.count(); ++d) {
            CommandWrapper* w = m_devices[d]->directWrapper;
            if (w && w->queue && 2 * d + 1 < copier.fences.count() && copier.fences[2 * d + 1])
                w->queue->signal(copier.fences[2 * d + 1].get(), copier.fenceValue);
        }
        // Returns with m_running still false, so the next finish has nothing to take back.
        waitIdle();
        return;
    }
    releaseOutputs(frame, false);
    // The CPU waits until the queues have carried out the transitions; the copy thread must not
    // start on outputs still in unordered access.
    waitIdle();
    if (autoExposure) broadcastExposure();
    m_running = true;
    copier.start(m_threads, m_job);
}

void OutputCopy::finish() {
    if (!m_running) return;
    copyOutputsThread().wait();
    m_running = false;
    // Without extras the frame is not read.
    acquireOutputs(OutputCopyFrame{}, false);
}

// Blocks until the copy is done, so m_running is not touched. Does nothing until a start has
// created the copier's fences.
void OutputCopy::gather(const OutputCopyFrame& frame) {
    CopyOutputsThread& copier = copyOutputsThread();
    if (copier.fences.count() == 0) return;
    // Takes the outputs of a pending copy back first, since the release below expects them in
    // unordered access.
    finish();
    if (!m_job) m_job = new CopyOutputsJob;
    CopyOutputsJob& job = *m_job;
    fillJob(job, frame);
    fillJobMattes(job, frame);
    const bool extras = job.mattes > 0;
    releaseOutputs(frame, extras);
    waitIdle();
    copier.start(m_threads, m_job);
    copier.wait();
    acquireOutputs(frame, extras);
}

}  // namespace nebx
