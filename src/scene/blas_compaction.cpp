// Compaction of the bottom-level structures: per device, the compacted sizes are read
// back, each structure built for compaction whose compacted copy is smaller is replaced
// by it while the copies fit, and the replaced buffers are freed in batches.
#include "src/scene/blas_compaction.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/softgpu/acceleration_structure.h"
#include "platform/softgpu/command_list.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/mesh_buffers.h"
#include "src/scene/table_of_tmp_resources.h"

namespace nebx {

namespace {

using softgpu::ResourceStates;

// Runs what the device recorded and waits for it; the allocator's kept resources go.
void executeCompactionAndWait(Device& device) {
    device.directWrapper->execute();
    // The wait lets callers map a read-back buffer or free replaced structures right afterwards.
    device.directWrapper->waitIdle();
}

// The structures of the list that device d built with compaction allowed: asking any
// other for its compacted size is outside the contract.
void compactableOn(int32_t d, const TsUtils::Table<BLASWrapper*>& blases, TsUtils::Table<BLASWrapper*>& out) {
    // Cleared first, so one table can serve device after device.
    out.clear();
    for (BLASWrapper* b : blases) {
        if (!b || d >= b->devices.count()) continue;
        const BLASDeviceEntry& e = b->devices[d];
        // The input's order is kept: a structure's index in this table is later the index of its
        // size in the read-back buffer.
        if (e.built && e.structure && e.compactable) out.add(b);
    }
}

}  // namespace

// Holds kCompactionReserve back from the free memory. With less than that free the budget is 0,
// and every structure that needs a copy is skipped.
int64_t compactionBudget(int64_t availableMemory) {
    return std::max<int64_t>(availableMemory - kCompactionReserve, 0);
}

// Rounds up to whole granules: with a granularity of G, sizes 1 and G both need G, and G + 1 needs
// 2G.
int64_t compactionNeed(uint64_t compactedSize) {
    return int64_t((compactedSize + kCompactionGranularity - 1) / kCompactionGranularity *
                   kCompactionGranularity);
}

// Decides on one copy, given the memory that copies take beside the structures they replace. With
// 100 available and 60 pending, a need of 50 makes 110, so the answer is Flush; after the flush 50
// fits and it is Copy. A need of 120 with nothing left to flush is Skip.
CompactionStep nextCompactionStep(int64_t need, int64_t pending, int64_t available, bool nothingToFlush) {
    if (need + pending <= available) return CompactionStep::Copy;
    return nothingToFlush ? CompactionStep::Skip : CompactionStep::Flush;
}

void logCompactionReport(const MemoryUsage& before, const MemoryUsage& after, int64_t milliseconds,
                         int64_t peak, bool someNotCompacted) {
    // Before minus after, so a positive figure is memory saved.
    MemoryUsage difference{before.dedicated - after.dedicated,
                           before.dedicatedAlloced - after.dedicatedAlloced, before.shared - after.shared,
                           before.sharedAlloced - after.sharedAlloced};
    logMemoryUsage("Original  BLAS buffers | ", before, 1);
    logMemoryUsage("Compacted BLAS buffers | ", after, 1);
    logMemoryUsage("Difference             | ", difference, 1);
    const int64_t saved = before.dedicated - after.dedicated;
    // Nothing counted saves nothing.
    const double percent = before.dedicated != 0 ? double(saved) / double(before.dedicated) * 100.0 : 0.0;
    // Two buffers, because both texts are used in the same log call.
    char savedText[kMemorySizeTextSize], peakText[kMemorySizeTextSize];
    logDev(
        "Compacting BLAS buffers took %lld ms and saved %sbytes on the GPU ( %.2lf %% ), required additional "
        "%sbytes during compaction.",
        (long long)milliseconds, formatMemorySize(saved, savedText), percent,
        formatMemorySize(peak, peakText));
    if (someNotCompacted)
        logWarning("Some BLAS buffers NOT compacted due to insufficient available GPU memory !");
    logDev("%s", std::string(104, '-').c_str());
}

// Returns a mappable buffer with one 64-bit size per structure, in list order, once the device has
// finished writing it. Null means an empty list, an unknown device or a failed allocation. Each
// entry must be non-null and have a compactable structure on device d, as compactableOn() selects;
// this is not checked again here.
softgpu::Ref<softgpu::Resource> BLASCompaction::readCompactedSizes(
    int32_t d, const TsUtils::Table<BLASWrapper*>& blases) {
    const int32_t n = blases.count();
    if (n < 1 || d < 0 || d >= m_devices.count()) return nullptr;
    Device& device = *m_devices[d];
    const uint64_t bytes = uint64_t(n) * 8;
    softgpu::Ref<softgpu::Resource> info =
        createBuffer(device, bytes, softgpu::ResourceFlags::AllowUnorderedAccess,
                     ResourceStates::UnorderedAccess, heapOf(device, softgpu::HeapType::Default));
    if (!info) return nullptr;
    // The GPU writes the sizes to default-heap memory, which the CPU cannot map, so they are
    // copied to this second buffer.
    softgpu::Ref<softgpu::Resource> readBack =
        createBuffer(device, bytes, softgpu::ResourceFlags::None, ResourceStates::CopyDest,
                     heapOf(device, softgpu::HeapType::Readback));
    if (!readBack) return nullptr;

    std::vector<uint64_t> addresses;
    addresses.reserve(size_t(n));
    for (BLASWrapper* b : blases) {
        addresses.push_back(b->devices[d].structure.gpuAddress());
    }
    softgpu::RaytracingAccelerationStructurePostbuildInfoDesc desc;
    desc.destBuffer = info->getGpuVirtualAddress();
    desc.infoType = softgpu::RaytracingAccelerationStructurePostbuildInfoType::CompactedSize;
    CommandWrapper* w = device.directWrapper;
    w->list->emitRaytracingAccelerationStructurePostbuildInfo(&desc, uint32_t(n), addresses.data());
    // The transition makes the copy wait for the sizes to be written.
    w->transition(info, ResourceStates::UnorderedAccess, ResourceStates::CopySource);
    w->list->copyResource(readBack.get(), info.get());
    // The info buffer is released on return, so the device must be done with it by then.
    executeCompactionAndWait(device);
    return readBack;
}

// False means that the size buffers could not be made or that a copy failed. Structures skipped
// for lack of memory still give true, with a warning in the report. Structures compacted before a
// failure stay compacted.
bool BLASCompaction::compact(const TsUtils::Table<BLASWrapper*>& blases) {
    // Only structures some device built for compaction take part.
    bool any = false;
    TsUtils::Table<BLASWrapper*> list;
    for (int32_t d = 0; d < m_devices.count() && !any; ++d) {
        compactableOn(d, blases, list);
        any = list.count() > 0;
    }
    if (!any) return true;

    logDev("Compacting BLAS buffers...");
    TsUtils::HighResTimer timer;
    // One report for the call, from the first device that read its structures' sizes.
    bool reported = false;
    for (int32_t d = 0; d < m_devices.count(); ++d) {
        Device& device = *m_devices[d];
        // Selected anew for each device, as a structure may be compactable on one and not on
        // another.
        compactableOn(d, blases, list);
        MemoryUsage before, after;
        int64_t peak = 0;
        bool notCompacted = false;
        if (list.count() > 0) {
            softgpu::Ref<softgpu::Resource> readBack = readCompactedSizes(d, list);
            if (!readBack) {
                logError("ERROR getting postbuild BLAS info for device #%d (allocation failure)", d);
                return false;
            }
            // Read once per device, after the size buffers were allocated. From here on only
            // pending changes, and each copy is weighed against this fixed figure.
            const int64_t available = compactionBudget(device.defaultMemory.getAvailableMemory());
            TableOfTmpResources replaced;
            int64_t pending = 0;

            void* p = nullptr;
            const softgpu::Range all{0, size_t(list.count()) * 8};
            softgpu::Result hr = readBack->map(0, &all, &p);
            if (softgpu::failed(hr) || !p) {
                // Without the sizes nothing is compacted on this device.
                reportD3DError(softgpu::failed(hr) ? hr : softgpu::kErrorFail,
                               "nebx::TLASWrapper::compactBLASesInternal", 1360);
                // A failed map does not fail the call. This device keeps its structures as built,
                // and the report is left to a later device.
                continue;
            }
            const auto* sizes = static_cast<const uint64_t*>(p);
            // The order matters: recorded copies read the replaced structures, so these may be
            // freed only after the wait. Pending then restarts at 0, since it counts only copies
            // whose originals are still held.
            auto flush = [&] {
                executeCompactionAndWait(device);
                replaced.clear();
                pending = 0;
            };
            for (int32_t i = 0; i < list.count(); ++i) {
                BLASWrapper* blas = list[i];
                const ResourceRef& current = blas->devices[d].structure;
                if (!current) continue;
                // Taken before the copy, because current refers to the entry that compact()
                // changes.
                const MemoryUsage usage = meshBufferUsage(device.device, current);
                const uint64_t c = sizes[i];
                // A copy that is no smaller than what the structure has allocated gains nothing.
                // Such structures stay as they are and enter neither sum of the report.
                if (c == 0 || int64_t(c) >= usage.dedicatedAlloced) continue;
                const int64_t need = compactionNeed(c);
                CompactionStep step;
                // Flushes at most once per structure: afterwards replaced is empty, so the next
                // answer is Copy or Skip.
                while ((step = nextCompactionStep(need, pending, available, replaced.count() == 0)) ==
                       CompactionStep::Flush)
                    flush();
                if (step == CompactionStep::Skip) {
                    notCompacted = true;
                    // Counted alike on both sides, so a skipped structure adds to the totals but
                    // not to the saving.
                    addUsage(before, usage);
                    addUsage(after, usage);
                    continue;
                }
                if (!blas->compact(d, c, replaced)) {
                    // Copies recorded earlier in this batch still read the structures in replaced,
                    // so they must finish before the table is cleared.
                    device.directWrapper->execute();
                    device.directWrapper->waitIdle();
                    readBack->unmap(0, nullptr);
                    replaced.clear();
                    return false;
                }
                const MemoryUsage now = meshBufferUsage(device.device, blas->devices[d].structure);
                addUsage(before, usage);
                addUsage(after, now);
                pending += now.dedicated;
                // The peak is the most memory that copies held at one time beside the originals
                // they replace.
                peak = std::max(peak, pending);
            }
            // The last batch has only been recorded; it must run before replaced goes out of scope
            // and frees the originals.
            if (replaced.count() > 0) flush();
            // An empty range says that the CPU wrote nothing to the buffer.
            const softgpu::Range none{0, 0};
            readBack->unmap(0, &none);
        }
        if (list.count() > 0 && !reported) {
            logCompactionReport(before, after, timer.elapsed(1), peak, notCompacted);
            reported = true;
        }
    }
    return true;
}

}  // namespace nebx
