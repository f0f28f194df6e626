// Ray dispatch of the scene: the request the callers build, the control block the
// dispatches write (SceneControlBlock, Data/records/dispatch_control.h), the row dealing between devices and
// the plan of one dispatch.
#pragma once

#include <cstdint>

#include "Data/records/dispatch_control.h"
#include "platform/softgpu/pipeline_types.h"
#include "sdkutils/base/table.h"
#include "src/scene/scene_resources.h"

namespace nebx {

struct RayDispatchRequest {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t sampleIndex = 0;
    float heatMapMultiplier = 0;
    // The devices that take part, in order.
    TsUtils::Table<int32_t> devices{100};
};

// The ray-generation records of the shader table; the record index is the dispatch mode.
enum RayGenerationRecord : uint32_t {
    kRayGenUpdateOverlay = 0,
    kRayGenPathTracing = 1,
    kRayGenFindDist = 2,
    kRayGenCollisionSampling = 3,
    kRayGenCreateImportanceMap = 4,
    kRayGenBakeLightTexture = 5,
    kRayGenBakeClearCounters = 6,
    kRayGenDebugClearOutputBuffer = 7,
    kRayGenDebugDrawSampleLocations = 8,
    kRayGenDebugDrawEnvImportanceMap = 9,
    kRayGenDebugDrawEnvImportanceSamples = 10,
};

// One ray dispatch of a plan; counterBarrier asks for a UAV barrier on the device's
// counters before it.
struct PlannedRayDispatch {
    uint32_t record = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool counterBarrier = false;
};

// The dispatches of `mode` on one device, at most two; returns their count.
int32_t planRayDispatches(int32_t mode, bool overlayPending, uint32_t width, uint32_t rows, float renderScale,
                          uint32_t threadCount, PlannedRayDispatch out[2]);

// Deals `height` rows between `count` devices in rounds of their shares (each taken as at
// least 1); the device whose share reaches the height takes the remainder.
void dealRows(uint32_t height, const int32_t* shares, int32_t count, uint32_t* rows);

// The description of a dispatch of `record` from a device's template.
softgpu::DispatchRaysDesc rayDispatchDesc(const RayDispatchTemplate& t, uint32_t record, uint32_t width,
                                          uint32_t height);
// The template of a device's records in a mapped shader table; empty when the device has no
// table on the GPU.
RayDispatchTemplate dispatchTemplateOf(const ShaderBindingTable& table, int32_t device);

}  // namespace nebx
