// What the scene keeps of its lights for the GPU: the switches and scales the GPU light
// update reads, the counters it writes, the CPU copies of the GPU light table, the light
// tree and the mesh-light offsets, and each device's light buffers. The light code of
// src/lights fills it; the scene's descriptors show the device buffers.
#pragma once

#include <atomic>
#include <cstdint>

#include "Data/records/light_tree.h"
#include "Data/records/lights.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/gpu/gpu_resources.h"

namespace nebx {

class LightEx;

// One device's light data.
struct SceneLightDeviceBuffers {
    GpuBuffer lights;                          // 208-byte records
    GpuBuffer tree;                            // 64-byte nodes
    GpuBuffer meshOffsets;                     // 12-byte entries, "Mesh Light Offsets"
    D3DBuffer triangles;                       // 60-byte triangles, "TriangleLightData", filled on the GPU
    softgpu::Ref<softgpu::Resource> sampling;  // one 32-bit float channel with mips
    uint32_t samplingWidth = 0, samplingHeight = 0, samplingLevels = 0;
};

// Lights whose properties are all equal: the object-tree indices of each group, the light
// the others are compared with, and every index that is in some group.
struct SceneLightGroups {
    TsUtils::Table<TsUtils::Table<int32_t>> groups{-1};
    TsUtils::Table<LightEx*> representatives{-1};
    TsUtils::IntHashSet members{10, 0.8f, 0.25f};
    void clear() {
        groups.clear();
        representatives.clear();
        members.clear();
    }
};

struct SceneGpuLights {
    // ---- Read by the GPU light update: the renderer's switches and the scene's scales.
    uint8_t lightsOn = 1;
    uint8_t treeOn = 1;
    int32_t treeSamples = 1;
    float photometricScale = 0.001f;  // the loaded scene's "photometric_scale"
    int32_t rgbColorSpace = 1;        // and its working colour space

    // ---- Written by it.
    int32_t distantCount = 0;
    int32_t totalCount = 0;
    int32_t meshGeometryCount = 0;
    int32_t triangleCount = 0;
    int32_t envSunIndex = -1;  // the environment sun's GPU light index
    uint8_t envSunForced = 0;  // the sun got its record only because it is the environment's
    // Each device runs the light pass once after an update; the frame jobs count it down.
    std::atomic<int32_t> pendingLightPasses{0};
    TsUtils::Table<HLSLLightData> records{-1};
    TsUtils::Table<HLSLLightData> gizmos{-1};  // the lights that render no record
    TsUtils::Table<HLSLLightTreeNode> treeNodes{-1};
    TsUtils::Table<HLSLMeshLightOffset> meshOffsets{-1};
    TsUtils::Table<SceneLightDeviceBuffers> devices{-1};
    SceneLightGroups groups;

    // Forgets the tables, counters and device buffers (the switches and scales stay).
    void clearContent() {
        distantCount = totalCount = meshGeometryCount = triangleCount = 0;
        envSunIndex = -1;
        envSunForced = 0;
        pendingLightPasses = 0;
        records.clear();
        gizmos.clear();
        treeNodes.clear();
        meshOffsets.clear();
        devices.clear();
        groups.clear();
    }
};

}  // namespace nebx
