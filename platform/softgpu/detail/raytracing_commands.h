// The recorded form of the acceleration-structure commands and their execution.
#pragma once

#include <cstdint>

#include "platform/softgpu/detail/recording.h"
#include "platform/softgpu/raytracing_types.h"

namespace softgpu::detail {

// Followed by geometryCount geometry descriptions (a bottom-level build) and then
// postbuildCount post-build descriptions, all copied at recording.
struct BuildRaytracingAccelerationStructureCmd {
    CommandHeader header;
    BuildRaytracingAccelerationStructureDesc desc;  // its CPU pointers are not used
    uint32_t geometryCount;
    uint32_t postbuildCount;
    const RaytracingGeometryDesc* geometries() const {
        return reinterpret_cast<const RaytracingGeometryDesc*>(this + 1);
    }
    const RaytracingAccelerationStructurePostbuildInfoDesc* postbuild() const {
        return reinterpret_cast<const RaytracingAccelerationStructurePostbuildInfoDesc*>(geometries() +
                                                                                         geometryCount);
    }
};

struct CopyRaytracingAccelerationStructureCmd {
    CommandHeader header;
    uint64_t dest;
    uint64_t source;
    RaytracingAccelerationStructureCopyMode mode;
    uint32_t pad;
};

// Followed by sourceCount source addresses.
struct EmitRaytracingAccelerationStructurePostbuildInfoCmd {
    CommandHeader header;
    RaytracingAccelerationStructurePostbuildInfoDesc desc;
    uint32_t sourceCount;
    uint32_t pad;
    const uint64_t* sources() const { return reinterpret_cast<const uint64_t*>(this + 1); }
};

// Runs one of the three records above.
void executeRaytracingCommand(const CommandHeader& header);
// Runs the build record at `at` and the builds that follow it without reading what the
// ones before them write, those at once on the worker pool, with the effects of a serial
// run; returns the record after the last one run.
const uint64_t* executeBuilds(const uint64_t* at, const uint64_t* end);

}  // namespace softgpu::detail
