// BLAS compaction, its budget and its report: compacted copies are made while they fit in
// the device's available memory less a reserve, the replaced buffers freed in batches.
#pragma once

#include <cstdint>

#include "sdkutils/base/table.h"
#include "src/gpu/memory_report.h"

namespace softgpu {
class Resource;
template <class T>
class Ref;
}  // namespace softgpu

namespace nebx {

class BLASWrapper;
class Device;

inline constexpr int64_t kCompactionReserve = 104857600;  // left untouched on every device
inline constexpr int64_t kCompactionGranularity = 65536;

// The bytes compacted copies may take: available memory less the reserve, at least 0.
int64_t compactionBudget(int64_t availableMemory);
// The budget one copy of compactedSize bytes takes.
int64_t compactionNeed(uint64_t compactedSize);

enum class CompactionStep {
    Copy,   // the copy fits now
    Flush,  // run the copies made so far, free what they replaced, then ask again
    Skip,   // it never fits: leave the structure as it is
};
CompactionStep nextCompactionStep(int64_t need, int64_t pending, int64_t available, bool nothingToFlush);

// The developer-log report of one device's run.
void logCompactionReport(const MemoryUsage& before, const MemoryUsage& after, int64_t milliseconds,
                         int64_t peak, bool someNotCompacted);

// Compaction of the bottom-level structures on the devices of the top-level structure
// that owns it: per device, the compacted sizes are read back and each structure built for
// compaction whose copy is smaller is replaced by it while the copies fit.
class BLASCompaction {
public:
    // devices is the owner's list; it outlives the compaction.
    explicit BLASCompaction(const TsUtils::Table<Device*>& devices) : m_devices(devices) {}
    BLASCompaction(const BLASCompaction&) = delete;
    BLASCompaction& operator=(const BLASCompaction&) = delete;

    // Replaces each listed structure built for compaction by its compacted copy where it
    // is smaller and fits; false when a size query or a copy failed.
    bool compact(const TsUtils::Table<BLASWrapper*>& blases);
    // The compacted sizes of the listed structures on the device, in a read-back buffer
    // (empty when it could not be made).
    softgpu::Ref<softgpu::Resource> readCompactedSizes(int32_t device,
                                                       const TsUtils::Table<BLASWrapper*>& blases);

private:
    const TsUtils::Table<Device*>& m_devices;
};

}  // namespace nebx
