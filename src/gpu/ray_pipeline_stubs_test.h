// Kernels under every fixed export name of the ray-tracing pipeline, for tests that create
// it before the path tracer's kernels exist.
#pragma once

#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/shader_registry.h"
#include "src/gpu/root_signature_desc_wrapper.h"

namespace nebx::testing {

inline void stubRayGen(softgpu::RayContext&) {}
inline void stubMiss(softgpu::RayContext&, void*) {}
inline void stubClosestHit(softgpu::RayContext&, void*, const void*) {}
inline softgpu::AnyHitResult stubAnyHit(softgpu::RayContext&, void*, const void*) {
    return softgpu::AnyHitResult::Accept;
}
inline void stubIntersection(softgpu::RayContext&) {}
inline void stubCallable(softgpu::RayContext&, void*) {}

// The fixed export names of the pipeline by kind, in one list for registering and removing.
inline constexpr const char* kStubRayGen[] = {"sp_raygen_stages_updateOverlay",
                                              "sp_raygen_stages_pathTracing",
                                              "rayGenFindDist",
                                              "collisionSampling",
                                              "rayGenCreateImportanceMap",
                                              "sp_raygen_bakeLightTexture",
                                              "sp_raygen_bakeClearCounters",
                                              "debugClearOutputBuffer",
                                              "debugDrawSampleLocations",
                                              "debugDrawEnvironmentImportanceMap",
                                              "debugDrawEnvironmentImportanceSamples"};
inline constexpr const char* kStubMiss[] = {"miss_Shadow",
                                            "miss_Intersection",
                                            "miss_EvalAmbientOcclusion",
                                            "miss_Gizmo",
                                            "sp_miss_traceForwardRay",
                                            "sp_miss_stage_sampleBRDF",
                                            "sp_miss_stage_evalLight_chooseForwardRay",
                                            "sp_miss_stage_evalLightTree_chooseForwardRay",
                                            "sp_miss_stage_evalLightTreeMulti_chooseForwardRay"};
inline constexpr const char* kStubClosestHit[] = {"closestHit_Shadow",
                                                  "closestHit_BBox_Shadow",
                                                  "closestHit_Intersection",
                                                  "closestHit_BBox_Intersection",
                                                  "closestHit_Gizmo",
                                                  "sp_closestHit_tri_traceForwardRay",
                                                  "sp_closestHit_bbox_traceForwardRay"};
inline constexpr const char* kStubAnyHit[] = {"anyhit_Shadow", "anyhit_BBox_Shadow", "anyHit_Intersection",
                                              "anyHit_Gizmo", "sp_anyHit_tri_traceForwardRay"};
inline constexpr const char* kStubIntersection[] = {"bboxIntersection"};
inline constexpr const char* kStubCallable[] = {"callableGGXDir",
                                                "callableGGXBRDF",
                                                "sp_callable_stage_generateCameraRay",
                                                "sp_callable_stage_generateCameraRay_test",
                                                "sp_callable_stage_shadeGlobalFog",
                                                "call_empty"};

// Registers a kernel under every fixed export name.
inline void registerPipelineStubs() {
    for (const char* n : kStubRayGen) softgpu::registerRayGeneration<&stubRayGen>(n);
    for (const char* n : kStubMiss) softgpu::registerMissShader(n, stubMiss);
    for (const char* n : kStubClosestHit) softgpu::registerClosestHitShader(n, stubClosestHit);
    for (const char* n : kStubAnyHit) softgpu::registerAnyHitShader(n, stubAnyHit);
    for (const char* n : kStubIntersection) softgpu::registerIntersectionShader(n, stubIntersection);
    for (const char* n : kStubCallable) softgpu::registerCallableShader(n, stubCallable);
}

// Removes whatever kernel is registered under every fixed export name, so that other
// kernels (the path tracer's) can take the names.
inline void unregisterPipelineExports() {
    for (const char* n : kStubRayGen) softgpu::unregisterShader(n);
    for (const char* n : kStubMiss) softgpu::unregisterShader(n);
    for (const char* n : kStubClosestHit) softgpu::unregisterShader(n);
    for (const char* n : kStubAnyHit) softgpu::unregisterShader(n);
    for (const char* n : kStubIntersection) softgpu::unregisterShader(n);
    for (const char* n : kStubCallable) softgpu::unregisterShader(n);
}

// The root signatures the stub pipelines are built with: the scene's global one (u0 in table 0)
// and a geometry local one of localSrvs shader resources (table 100).
inline void createStubRootSignatures(const softgpu::Ref<softgpu::Device>& device, uint32_t localSrvs,
                                     softgpu::Ref<softgpu::RootSignature>& global,
                                     softgpu::Ref<softgpu::RootSignature>& local) {
    RootSignatureDescWrapper g;
    g.addTable(0)->addRange(softgpu::DescriptorRangeType::Uav, 1, 0);
    g.createRootSignature(global, device, L"Scene GRS", softgpu::RootSignatureFlags::None);
    RootSignatureDescWrapper l;
    l.addTable(100)->addRange(softgpu::DescriptorRangeType::Srv, localSrvs, 0);
    l.createRootSignature(local, device, L"Scene, Geometry LRS",
                          softgpu::RootSignatureFlags::LocalRootSignature);
}

}  // namespace nebx::testing
