// The registers and spaces the kernels bind, each written once: the scene's root signatures
// lay their tables out from this table and the kernels read their bindings by these names.
// Resources are bound by register in space 0, per-geometry resources in space 1, samplers
// in space 2 and the mesh-light geometries in spaces 20 to 22.
#pragma once

#include <cstdint>

namespace nebx {

// Register kinds as range types: t, u, b, s.
enum HLSLRegisterKind : uint32_t { kRegT = 0, kRegU = 1, kRegB = 2, kRegS = 3 };

// One shader register of a space.
struct HLSLRegister {
    uint32_t kind;
    uint32_t index;
};

// The register with its kind in the top byte.
constexpr uint32_t hlslReg(uint32_t kind, uint32_t reg) { return (kind << 24) | reg; }
constexpr uint32_t hlslReg(HLSLRegister r) { return hlslReg(r.kind, r.index); }

inline constexpr uint32_t kSceneRegisterSpace = 0;
inline constexpr uint32_t kGeometryRegisterSpace = 1;
inline constexpr uint32_t kSamplerRegisterSpace = 2;
inline constexpr uint32_t kMeshLightConstantSpace = 20;  // b0
inline constexpr uint32_t kMeshLightVertexSpace = 21;    // t0
inline constexpr uint32_t kMeshLightIndexSpace = 22;     // t0
// The compute passes' root constants: b0 of a space of their own.
inline constexpr uint32_t kRootConstantRegister = 0;
inline constexpr uint32_t kRootConstantSpace = 10;

// ---- Space 0: the scene heap --------------------------------------------------------------
// Registers read by name; the runs below place each in its slot of the scene heap.
inline constexpr HLSLRegister kRegOutput{kRegU, 2};        // s_output: beauty, half RGBA
inline constexpr HLSLRegister kRegOverlay{kRegU, 42};      // the overlay texture, RGBA8
inline constexpr HLSLRegister kRegAccumulation{kRegU, 3};  // s_aaSum: float RGBA sums
inline constexpr HLSLRegister kRegNormalDepth{kRegU, 26};  // s_RE_normDepth: half normal xyz, depth
inline constexpr HLSLRegister kRegVelocity{kRegU, 27};     // s_RE_velocity: float2, pixels moved
inline constexpr HLSLRegister kRegAlbedo{kRegU, 28};       // s_RE_albedo: half RGBA
// "Additional": float RGBA, the camera ray's emission and background (see FrameConstants)
inline constexpr HLSLRegister kRegAdditional{kRegU, 29};
// s_RE_lighting, _gi, _reflection, _specular, _refraction, _atmosphere: float RGB, in kind order
inline constexpr HLSLRegister kRegLightingElement{kRegU, 81};
inline constexpr HLSLRegister kRegDiffuseFilter{kRegU, 87};  // s_RE_diffuse: float RGB
inline constexpr HLSLRegister kRegObjectMask{kRegU, 88};  // s_RE_objMask: half RGBA colour of the object id
inline constexpr HLSLRegister kRegMaterialMask{kRegU,
                                               89};       // s_RE_mtlMask: half RGBA colour of the material id
inline constexpr HLSLRegister kRegSurfaceId{kRegU, 112};  // s_RE_svgfID: instance id + 1, 0 background
inline constexpr HLSLRegister kRegMaterialVars{kRegU, 114};  // s_RE_mtlVars: object id, material id
// The checker layer (see path_tracer_ray_generation.cpp for its layout).
inline constexpr HLSLRegister kRegCheckerNormalDepth{kRegU, 30};
inline constexpr HLSLRegister kRegCheckerVelocity{kRegU, 31};
inline constexpr HLSLRegister kRegCheckerOutput{kRegU, 32};
inline constexpr HLSLRegister kRegCheckerReflectedAlbedo{kRegU, 110};
inline constexpr HLSLRegister kRegCheckerSurfaceId{kRegU, 113};
// The adaptive sampling's per-pixel state (see Data/adaptive_sampling_cs.cpp): the sums of
// the samples' squared luminance, the relative standard error of the mean luminance (for the
// denoiser) and the count (float RGBA, the second unused; s_aaSqrDiff), the converged
// marks (R32_UINT, 1 when the pixel stops) and one mark per 8 x 8 block (R32_UINT).
inline constexpr HLSLRegister kRegAccumulationMoment{kRegU, 66};
inline constexpr HLSLRegister kRegConvergedPixels{kRegU, 67};
inline constexpr HLSLRegister kRegConvergedBlocks{kRegU, 68};
// "Noise Level": R32_FLOAT, each pixel's block's noise estimate for the active-pixel overlay.
inline constexpr HLSLRegister kRegNoiseLevel{kRegU, 33};
// s_RE_PREV_normDepth: the previous frame's, kept in a buffer of its own on one device too
inline constexpr HLSLRegister kRegPreviousNormalDepth{kRegT, 71};
inline constexpr HLSLRegister kRegTlas{kRegT, 0};            // s_tlas
inline constexpr HLSLRegister kRegImageOptions{kRegB, 4};    // s_imgOpts
inline constexpr HLSLRegister kRegOptions{kRegB, 5};         // s_options
inline constexpr HLSLRegister kRegPerFrame{kRegB, 6};        // s_pfd
inline constexpr HLSLRegister kRegControl{kRegB, 7};         // s_control
inline constexpr HLSLRegister kRegDebugData{kRegB, 8};       // s_debug
inline constexpr HLSLRegister kRegTexDirtData{kRegB, 14};    // s_dirt
inline constexpr HLSLRegister kRegGizmoGlobals{kRegB, 46};   // s_gizmoGlobals
inline constexpr HLSLRegister kRegCollisionData{kRegB, 48};  // s_colData
inline constexpr HLSLRegister kRegFindClosestHitResult{kRegU, 15};
inline constexpr HLSLRegister kRegCollisionResult{kRegU, 49};  // s_colResult
inline constexpr HLSLRegister kRegLights{kRegT, 16};           // then the light tree, t17
inline constexpr HLSLRegister kRegInstances{kRegT, 18};        // s_instances
inline constexpr HLSLRegister kRegMovingPrevious{kRegU, 19};
inline constexpr HLSLRegister kRegMovingIds{kRegT, 20};
inline constexpr HLSLRegister kRegMaterials{kRegT, 21};        // s_mtls
inline constexpr HLSLRegister kRegMaterialWords{kRegT, 22};    // s_mtlsExtraData
inline constexpr HLSLRegister kRegBRDFs{kRegT, 23};            // s_brdfs
inline constexpr HLSLRegister kRegGraphNodes{kRegT, 24};       // the node data words (an R32_FLOAT view)
inline constexpr HLSLRegister kRegTextureInfos{kRegT, 25};     // s_texInfos
inline constexpr HLSLRegister kRegTriangleLights{kRegT, 43};   // s_triLights
inline constexpr HLSLRegister kRegRtxdiParameters{kRegB, 73};  // s_rtxdi_runtime_paramaters
inline constexpr HLSLRegister kRegCloudTextures{kRegT, 100};   // seven, NoiseHighRes first
inline constexpr HLSLRegister kRegTmpSAT{kRegU, 50};           // s_tmpSAT: two, one range
inline constexpr HLSLRegister kRegMatteCounter{kRegU, 119};    // s_RE_matte_counter
inline constexpr HLSLRegister kRegMattes{kRegU, 120};          // 32, one range
// The one-off passes' results: the queries' ids (R32_SINT) and the importance map's figures.
inline constexpr HLSLRegister kRegFindClosestHitIds{kRegU, 47};
inline constexpr HLSLRegister kRegImportanceMapInfo{kRegU, 116};
// The GPU lights beside s_lights and s_triLights.
inline constexpr HLSLRegister kRegLightTree{kRegT, 17};
inline constexpr HLSLRegister kRegTriangleLightsOut{kRegU, 44};  // s_triLights, written by the light pass
inline constexpr HLSLRegister kRegMeshLightOffsets{kRegT, 45};   // HLSLMeshLightOffset
inline constexpr HLSLRegister kRegLightSampling{kRegU, 77};      // the light-sampling texture, level 0
// s_bake: the light-texture bake's target, RGBA float.
inline constexpr HLSLRegister kRegBakeTexture{kRegU, 70};
// s_texMinMipNeeded: per texture slot, the finest mip level a look-up wanted (256: none).
inline constexpr HLSLRegister kRegTextureMinMip{kRegU, 99};
// s_textures: one unbounded range after the fixed region.
inline constexpr HLSLRegister kRegTextures{kRegT, 152};

// `count` registers from `base`: one range each, or a single range of `count` when `single`.
struct HLSLRegisterRun {
    uint32_t kind;
    uint32_t base;
    uint32_t count;
    uint32_t single;
};
constexpr HLSLRegisterRun hlslRun(HLSLRegister first, uint32_t count = 1, uint32_t single = 0) {
    return {first.kind, first.index, count, single};
}

inline constexpr uint32_t kSceneMatteSlots = 32;

// Space 0, in slot order: slot k of the scene heap serves the k-th register of these runs.
// Slots 0 to 41 are the frame outputs.
inline constexpr HLSLRegisterRun kSceneFixedRegisterRuns[] = {
    hlslRun(kRegOutput),
    hlslRun(kRegOverlay),
    hlslRun(kRegNormalDepth),
    hlslRun(kRegSurfaceId),
    {kRegU, 79, 1, 0},
    hlslRun(kRegMaterialVars),
    {kRegU, 27, 4, 0},  // s_RE_albedo among them
    {kRegU, 113, 1, 0},
    {kRegU, 31, 1, 0},
    {kRegU, 110, 1, 0},
    {kRegU, 32, 2, 0},
    {kRegU, 81, 9, 0},  // the object and material masks last
    {kRegT, 107, 3, 0},
    {kRegT, 52, 2, 0},
    hlslRun(kRegPreviousNormalDepth),
    {kRegT, 90, 9, 0},
    {kRegT, 80, 1, 0},
    {kRegT, 115, 1, 0},
    hlslRun(kRegBakeTexture),
    // The scene's own from here.
    hlslRun(kRegTlas, 2),
    hlslRun(kRegAccumulation),
    hlslRun(kRegImageOptions, 4),  // s_imgOpts, s_options, s_pfd, s_control
    hlslRun(kRegCollisionData),
    hlslRun(kRegGizmoGlobals),
    hlslRun(kRegDebugData),
    hlslRun(kRegTexDirtData),
    hlslRun(kRegFindClosestHitResult),
    hlslRun(kRegFindClosestHitIds),
    hlslRun(kRegCollisionResult),
    {kRegT, 111, 1, 0},
    hlslRun(kRegLights, 2),
    hlslRun(kRegTriangleLights),
    hlslRun(kRegTriangleLightsOut),
    hlslRun(kRegMeshLightOffsets),
    hlslRun(kRegInstances),
    hlslRun(kRegMovingPrevious),  // the moving instances' previous records
    hlslRun(kRegMovingIds, 6),    // moving ids, materials, material words, BRDFs, graph nodes, texture infos
    {kRegU, 34, 5, 0},
    {kRegT, 39, 3, 0},
    {kRegT, 118, 1, 0},
    {kRegT, 12, 2, 0},
    {kRegU, 54, 1, 0},
    {kRegU, 61, 6, 0},
    {kRegU, 69, 1, 0},
    {kRegU, 67, 2, 0},
    {kRegU, 72, 1, 0},
    hlslRun(kRegRtxdiParameters),
    {kRegT, 74, 1, 0},
    {kRegU, 75, 2, 0},
    hlslRun(kRegLightSampling),
    {kRegT, 78, 1, 0},  // the light-sampling texture with its mips
    hlslRun(kRegTextureMinMip),
    hlslRun(kRegCloudTextures, 7),
    hlslRun(kRegTmpSAT, 2, 1),
    hlslRun(kRegImportanceMapInfo),
    {kRegT, 117, 1, 0},
    hlslRun(kRegMatteCounter),
    hlslRun(kRegMattes, kSceneMatteSlots, 1),
};

constexpr uint32_t sceneFixedSlotCount() {
    uint32_t n = 0;
    for (const HLSLRegisterRun& r : kSceneFixedRegisterRuns) n += r.count;
    return n;
}
// The register of a fixed slot, kind in the top byte.
constexpr uint32_t sceneFixedSlotRegister(uint32_t slot) {
    for (const HLSLRegisterRun& r : kSceneFixedRegisterRuns) {
        if (slot < r.count) return (r.kind << 24) | (r.base + slot);
        slot -= r.count;
    }
    return 0xFFFFFFFFu;
}
// The fixed slot that serves a register; 0xFFFFFFFF when none does.
constexpr uint32_t sceneFixedSlotOf(HLSLRegister reg) {
    uint32_t slot = 0;
    for (const HLSLRegisterRun& r : kSceneFixedRegisterRuns) {
        if (r.kind == reg.kind && reg.index >= r.base && reg.index < r.base + r.count)
            return slot + reg.index - r.base;
        slot += r.count;
    }
    return 0xFFFFFFFFu;
}
// Whether every register of space 0 has at most one slot. The registers are listed once
// before they are compared: looked up pair by pair, the check took more steps than clang
// allows a constant expression.
constexpr bool sceneFixedRegistersDistinct() {
    constexpr uint32_t n = sceneFixedSlotCount();
    uint32_t regs[n] = {};
    uint32_t k = 0;
    for (const HLSLRegisterRun& r : kSceneFixedRegisterRuns)
        for (uint32_t i = 0; i < r.count; ++i) regs[k++] = (r.kind << 24) | (r.base + i);
    for (uint32_t a = 0; a < n; ++a)
        for (uint32_t b = a + 1; b < n; ++b)
            if (regs[a] == regs[b]) return false;
    return true;
}

// Fixed slots the scene writes itself.
enum HLSLSceneSlot : uint32_t {
    kSlotTlas = sceneFixedSlotOf(kRegTlas),
    kSlotConstantBlocks = sceneFixedSlotOf(kRegImageOptions),  // b4 to b7, then b48, b46, b8, b14
    kSlotFindClosestHitResult = sceneFixedSlotOf(kRegFindClosestHitResult),
    kSlotInstances = sceneFixedSlotOf(kRegInstances),
    kSlotRtxdiParameters = sceneFixedSlotOf(kRegRtxdiParameters),
    kSlotCloudTextures = sceneFixedSlotOf(kRegCloudTextures),  // seven
    kSlotTmpSAT = sceneFixedSlotOf(kRegTmpSAT),
    kSlotMatteCounter = sceneFixedSlotOf(kRegMatteCounter),
    kSlotMattes = sceneFixedSlotOf(kRegMattes),  // 32
    kSlotFirstTexture = sceneFixedSlotCount(),
};

// The heap layout the frame outputs, the core and the descriptor writers rely on.
static_assert(sceneFixedSlotCount() == 143, "the first texture sits at slot 143");
static_assert(sceneFixedRegistersDistinct(), "no register is bound twice");
static_assert(kSlotTlas == 42 && kSlotConstantBlocks == 45 && kSlotFindClosestHitResult == 53);
static_assert(kSlotInstances == 62 && kSlotRtxdiParameters == 92 && kSlotCloudTextures == 99);
static_assert(kSlotTmpSAT == 106 && kSlotMatteCounter == 110 && kSlotMattes == 111);
static_assert(kSlotMattes + kSceneMatteSlots == kSlotFirstTexture);
static_assert(sceneFixedSlotRegister(0) == hlslReg(kRegOutput));
static_assert(sceneFixedSlotOf(kRegAlbedo) == 7 && sceneFixedSlotOf(kRegObjectMask) == 22 &&
              sceneFixedSlotOf(kRegMaterialMask) == 23);
static_assert(sceneFixedSlotOf(kRegPerFrame) == 47 && sceneFixedSlotOf(kRegControl) == 48);
static_assert(sceneFixedSlotOf(kRegBRDFs) == 67 && sceneFixedSlotOf(kRegGraphNodes) == 68 &&
              sceneFixedSlotOf(kRegTextureInfos) == 69);
static_assert(sceneFixedSlotOf(kRegTriangleLights) == 59);
// The noise level is frame output 14; the adaptive state the buffers fixed_descriptors.cpp
// writes after the device records.
static_assert(sceneFixedSlotOf(kRegNoiseLevel) == 14 && sceneFixedSlotOf(kRegAccumulationMoment) == 87 &&
              sceneFixedSlotOf(kRegConvergedPixels) == 89 && sceneFixedSlotOf(kRegConvergedBlocks) == 90);
static_assert(sceneFixedSlotRegister(142) == hlslReg(kRegU, kRegMattes.index + kSceneMatteSlots - 1),
              "the last matte");
static_assert(sceneFixedSlotOf(kRegTextures) == 0xFFFFFFFFu, "textures follow the fixed region");

// ---- Space 1: one block of descriptors per geometry -------------------------------------
// The register of each slot is its position (b0, then t1 to t16).
enum GeometryDescriptorSlot : uint32_t {
    kGeomConstData = 0,            // b0 g_constdata: constant buffer view of 256 bytes
    kGeomFaceMtlIDs = 1,           // t1 g_faceMtlIDs: R32_SINT
    kGeomInterleavedVertices = 2,  // t2 g_interleavedVertices: R32_FLOAT
    kGeomInterleavedTris = 3,      // t3 g_interleavedTris: R32_SINT
    kGeomTangents = 4,             // t4: structured, stride 12
    kGeomConnectedComponents = 5,  // t5 g_connectedComponents: R32_SINT
    kGeomForestElementData = 6,    // t6 g_forestElementData: structured, stride 8
    kGeomEdgeVisibility = 7,       // t7 g_edgeVisibility: R32_SINT
    kGeomSubdVertices = 8,         // t8 g_subdVertices: structured, stride 4
    kGeomUVSets = 9,               // t9-t16 g_uvSets[8]: R32_FLOAT
    kGeometryDescriptorCount = 17,
};
inline constexpr uint32_t kGeomUVSetCount = kGeometryDescriptorCount - kGeomUVSets;
static_assert(kGeomUVSetCount == 8);
inline constexpr uint32_t kGeometryDescriptorSlots = kGeometryDescriptorCount;

// ---- Spaces 20 to 22: one descriptor each per mesh-light geometry ---------------------------
inline constexpr uint32_t kMeshLightDescriptorSlots = 3;

// ---- Space 2: the sampler heap ----------------------------------------------------------------
// s0: linear filtering, wrapping in U, V and W; the textures of the kernels sample with it.
inline constexpr HLSLRegister kRegTextureSampler{kRegS, 0};
// Sampler heap slots 0 to 6 serve s0, s1, s2, s3, s5, s4, s6.
inline constexpr uint32_t kSceneSamplerRegisters[7] = {kRegTextureSampler.index, 1, 2, 3, 5, 4, 6};
inline constexpr uint32_t kSceneSamplerCount = sizeof(kSceneSamplerRegisters) / sizeof(uint32_t);

// ---- The subdivision kernel: root parameters in this order, all of space 0 ------------------
inline constexpr HLSLRegister kSubdivisionRegisters[7] = {
    {kRegB, 0},  // the root constants (SubdivisionConstants)
    {kRegT, 1},  // the base mesh's interleaved vertices
    {kRegT, 2},  // its triangles
    {kRegT, 3},  // its neighbour data
    {kRegT, 4},  // the vertices of the previous level
    {kRegU, 5},  // the subdivided triangle indices
    {kRegU, 6},  // the vertices of the level being written
};
enum SubdivisionParameter : uint32_t {
    kSubdivConstants = 0,
    kSubdivBaseVertices = 1,
    kSubdivBaseTriangles = 2,
    kSubdivNeighbors = 3,
    kSubdivPreviousVertices = 4,
    kSubdivIndexOutput = 5,
    kSubdivVertexOutput = 6,
};

}  // namespace nebx
