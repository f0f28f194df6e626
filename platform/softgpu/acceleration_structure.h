// Acceleration structures on Embree. A structure lives at a GPU address inside a buffer;
// a build, copy or post-build query reads its inputs from GPU memory when it executes,
// so the command executor calls the operations below while it runs a list (tests may
// call them directly once the data they read is in place).
//
// A built structure is a snapshot: its vertex, index and instance data are copied at
// the build, so the buffers it was built from may change or go away afterwards. The
// structure's buffer holds a small header naming it; a side table keyed by address holds
// the structure itself, and only a structure whose buffer is still alive and whose
// header is intact counts as live.
#pragma once

#include <cstdint>

#include "platform/softgpu/raytracing_types.h"

namespace softgpu {

class Device;

// Sizes of a build of these inputs: deterministic functions of the counts and flags.
// Bottom level: result 256 + 64 per geometry + 64 per triangle, scratch 256 + 32 per
// triangle, update scratch 128 + 16 per triangle (0 without AllowUpdate); top level:
// result 256 + 128 per instance, scratch 256 + 64 per instance, update scratch 128 + 32
// per instance. kErrorInvalidArg (and zero sizes) for inputs that cannot be built.
Result getRaytracingAccelerationStructurePrebuildInfo(
    Device* device, const BuildRaytracingAccelerationStructureInputs& inputs,
    RaytracingAccelerationStructurePrebuildInfo* info);

// Builds (or updates, with PerformUpdate) the structure at desc.destAccelerationStructureData.
// False, with a validation finding, when the build cannot happen; the destination then
// holds no structure.
bool buildRaytracingAccelerationStructure(const BuildRaytracingAccelerationStructureDesc& desc);

// Clone or Compact the structure at source into dest. Compact needs a source built with
// AllowCompaction and a destination of at least its compacted size.
bool copyRaytracingAccelerationStructure(uint64_t dest, uint64_t source,
                                         RaytracingAccelerationStructureCopyMode mode);

// Writes one 64-bit value per source at desc.destBuffer: CompactedSize (only for
// structures built with AllowCompaction) or CurrentSize. False when nothing was written.
bool emitRaytracingAccelerationStructurePostbuildInfo(
    const RaytracingAccelerationStructurePostbuildInfoDesc& desc, uint32_t sourceCount,
    const uint64_t* sources);

// The quality of a structure's tree. PreferFastBuild builds Low; PreferFastTrace without
// AllowUpdate builds High (spatial splits: a triangle may lie in several leaves, slower to
// build, faster to trace) unless a hit may run any-hit; else Medium. A bottom level may run
// it where a geometry is not opaque or asks NoDuplicateAnyhitInvocation (an instance may
// still force it non-opaque); a top level, whose instance level and flat part take its
// flags, where an instance's hits may be non-opaque. A ray that forces the hits of a High
// tree non-opaque may run any-hit more than once for a triangle.
enum class BuildQuality : uint8_t { Low, Medium, High };

// What a live structure is, for tests and tools.
struct AccelerationStructureInfo {
    RaytracingAccelerationStructureType type = RaytracingAccelerationStructureType::TopLevel;
    RaytracingAccelerationStructureBuildFlags buildFlags = RaytracingAccelerationStructureBuildFlags::None;
    uint32_t descCount = 0;       // geometries or instances of the build
    uint64_t primitiveCount = 0;  // triangles (bottom level) or active instances (top level)
    uint64_t sizeInBytes = 0;     // bytes it occupies at its address
    uint64_t compactedSizeInBytes = 0;
    bool compacted = false;
    uint32_t buildCount = 0;                      // 1 after a build, +1 with every update
    BuildQuality quality = BuildQuality::Medium;  // of its own tree (a top level's instance level)
    // A top level's flat part: the triangles of the instances that need no instance level.
    uint64_t flatTriangleCount = 0;
    BuildQuality flatQuality = BuildQuality::Medium;
};

// True when a live structure starts at address.
bool describeAccelerationStructure(uint64_t address, AccelerationStructureInfo* info);

// Live structures in the side table (after forgetting those whose buffers went away).
uint32_t liveAccelerationStructureCount();

// The most bytes the structures' memory may reach from now on (0: no limit, the default unless
// NEBX_SOFTGPU_EMBREE_MEMORY gives one); a build that would pass it fails as when the system's
// memory runs out. Returns the limit it replaces. For tests and tools.
uint64_t setAccelerationStructureMemoryLimit(uint64_t bytes);
// Bytes the structures hold now, as the limit counts them.
uint64_t accelerationStructureMemoryInUse();
// A count that moves whenever the structures give memory back or the limit is raised or
// lifted: a build that found no memory may fit once it moved.
uint64_t accelerationStructureMemoryGivenBack();

}  // namespace softgpu
