// The scene's shader-visible resources beside the geometry: the per-frame buffers of one
// device, the heaps and queries that go with them, and the scene-wide values they are
// sized by.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/query_heap.h"
#include "platform/softgpu/resource.h"
#include "sdkutils/base/table.h"
#include "src/gpu/resource_ref.h"

namespace kxnv {
class RtxdiContext;
}

namespace nebx {

class Scene;
class SceneResourceServices;
class ShaderBindingTable;
struct RayDispatchRequest;
struct SceneControlBlock;

// The constant blocks of a device, each an upload buffer ("... CPU") copied into a default
// buffer ("... GPU") that the shaders read.
enum SceneConstantBlock : int32_t {
    kImageOptionsBlock,
    kOptionsBlock,
    kPerFrameDataBlock,
    kControlDataBlock,
    kCollisionDataBlock,
    kGizmoGlobalsBlock,
    kDebugDataBlock,
    kTexDirtDataBlock,
    kRtxdiPerFrameBlock,
    kConstantBlockCount,
};

// The shader-table ranges of a ray dispatch without its dimensions, as the device's table
// lays them out; the ray-generation range is one record, moved to the record dispatched.
struct RayDispatchTemplate {
    uint64_t rayGenStart = 0, rayGenSize = 0;
    uint64_t missStart = 0, missSize = 0, missStride = 0;
    uint64_t hitStart = 0, hitSize = 0, hitStride = 0;
    uint64_t callableStart = 0, callableSize = 0, callableStride = 0;
    uint32_t depth = 1;
};

struct ConstantBlockBuffers {
    softgpu::Ref<softgpu::Resource> cpu;
    softgpu::Ref<softgpu::Resource> gpu;
};

struct PerFrameBufferOptions {
    bool lightCache = false;
    bool rtxdi = false;
    bool offline = false;
    float lcCellSize = 0.05f;
};

// The per-frame buffers and heaps of one device.
struct SceneDeviceResources {
    using Buffer = softgpu::Ref<softgpu::Resource>;
    Buffer matteCounter;
    TsUtils::Table<Buffer> matteBuffers{-1};
    Buffer aaSum, aaSqrDiff, aaWeights;
    ConstantBlockBuffers blocks[kConstantBlockCount];
    Buffer controlDataAux;  // "Control Data CPU AUX"
    Buffer lightCacheCounter, lightCacheMapP, lightCacheMapC;
    Buffer impMapInfo, impMapInfoReadback;
    Buffer activePixels, inactivePixels;
    Buffer collisionResults, collisionReadback;
    Buffer closestHitResults, closestHitReadback;
    Buffer closestHitIds, closestHitIdsReadback;
    Buffer autoExposure;
    softgpu::Ref<softgpu::DescriptorHeap> samplerHeap;
    ResourceRef neighborOffsets;
    uint32_t neighborOffsetCount = 0;
    Buffer rtxdiReservoirs, rtxdiPresampling;
    Buffer timestampReadback;
    softgpu::Ref<softgpu::QueryHeap> timestampQueries;
    ResourceRef minMipReadback, minMipGpu;
    // 256 in every element: what a clear copies into minMipGpu.
    ResourceRef minMipReset;
    // minMipGpu was cleared since it was made; the read-back holds a copy not yet handed to
    // the texture manager.
    bool minMipCleared = false, minMipCopied = false;
    // Slots 70, 71 (stride 1024, no elements) and the texture of slots 96 and 97: not
    // made by the scene; null views until their owner sets them.
    Buffer spareBuffers[2];
    Buffer spareTexture;
    Buffer satTextures[2];  // the importance map's summed-area scratch textures
    RayDispatchTemplate dispatchTemplate;
};

// One 12-byte entry of the colour look-up data.
struct LutEntry {
    float value[3];
};

// Scene-wide values of the per-frame buffers and the heap.
struct SceneResourceState {
    SceneResourceState();
    ~SceneResourceState();
    SceneResourceState(const SceneResourceState&) = delete;
    SceneResourceState& operator=(const SceneResourceState&) = delete;

    SceneResourceServices* services = nullptr;  // null: no textures, materials or lights
    PerFrameBufferOptions options;
    float lightCacheFactor = 0;
    std::unique_ptr<kxnv::RtxdiContext> rtxdi;
    int32_t rtxdiReservoirBufferCount = 2;
    int32_t rtxdiReservoirIndex = -1;
    TsUtils::Table<LutEntry> lutEntries{-1};
    // The cloud textures' slots in the texture manager (-1 absent): high-resolution noise,
    // curl, weather, cirrus, transmittance, scattering, irradiance.
    int32_t cloudTextures[7] = {-1, -1, -1, -1, -1, -1, -1};
    uint32_t minMipCapacity = 0;
    // Where the geometry descriptors start in the heap of the last build (the light-mesh
    // arrays come first).
    uint32_t geometryDescriptorBase = 0;
    // Writes the geometry descriptors of every structure from slot `base` of the heap;
    // null writes none.
    void (*fillGeometryDescriptors)(Scene& scene, int32_t device, softgpu::DescriptorHeap* heap,
                                    uint32_t base) = nullptr;
    // Maps the shader tables after a rebuild; null does nothing.
    void (*mapShaderTables)(Scene& scene) = nullptr;
    // Counts the heap fills: full rebuilds and fixed-region rewrites (tests read them).
    int32_t heapBuilds = 0;
    int32_t fixedWrites = 0;
};

// The light-cache size factor for a render size and cell size.
float computeLightCacheFactor(int32_t width, int32_t height, bool offline, float cellSize);

}  // namespace nebx
