// The export registration of the path tracer's pipeline members; the members themselves
// live in path_tracer_*.cpp, one file each.
#include "Data/path_tracing_kernels.h"

#include <initializer_list>

#include "Data/one_off_kernels.h"
#include "Data/path_tracer_stages.h"
#include "Data/shading_node_kernels.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/shader_registry.h"

namespace nebx::kernels {

namespace {

// The members of passes still to be written.
void noMiss(RayContext&, void*) {}
void noClosestHit(RayContext&, void*, const void*) {}
softgpu::AnyHitResult acceptAnyHit(RayContext&, void*, const void*) { return softgpu::AnyHitResult::Accept; }
void noIntersection(RayContext&) {}

// Registers a kernel unless the name already has one (tests may put their own kernels
// under the pipeline's names before any pipeline is made).
template <class Kernel>
void registerOnce(const char* name, softgpu::ShaderKind kind, Kernel kernel) {
    if (!softgpu::findShader(name))
        softgpu::registerShader(name, kind, reinterpret_cast<softgpu::AnyKernel>(kernel));
}

}  // namespace

void registerPathTracingKernels() {
    using softgpu::ShaderKind;
    registerOnce("sp_raygen_stages_pathTracing", ShaderKind::RayGeneration, &runPathTracerTile);
    registerOnce("rayGenCreateImportanceMap", ShaderKind::RayGeneration, &runImportanceMapTile);
    registerOnce("sp_raygen_bakeLightTexture", ShaderKind::RayGeneration, &runBakeLightTextureTile);
    registerOnce("rayGenFindDist", ShaderKind::RayGeneration, &runFindDistTile);
    registerOnce("collisionSampling", ShaderKind::RayGeneration, &runCollisionSamplingTile);
    // Passes of later work (overlays, light baking, debug views) run as empty kernels until
    // they are written.
    for (const char* n : {"sp_raygen_stages_updateOverlay", "sp_raygen_bakeClearCounters",
                          "debugClearOutputBuffer", "debugDrawSampleLocations",
                          "debugDrawEnvironmentImportanceMap", "debugDrawEnvironmentImportanceSamples"})
        registerOnce(n, ShaderKind::RayGeneration, &softgpu::emptyRayGenerationKernel);

    registerOnce("sp_miss_traceForwardRay", ShaderKind::Miss, missForward);
    registerOnce("sp_closestHit_tri_traceForwardRay", ShaderKind::ClosestHit, closestHitForward);
    softgpu::registerHitPrefetch(closestHitForward, prefetchForwardHit, prefetchForwardHitVertices);
    registerOnce("sp_anyHit_tri_traceForwardRay", ShaderKind::AnyHit, anyHitForward);
    registerOnce("sp_closestHit_bbox_traceForwardRay", ShaderKind::ClosestHit, noClosestHit);
    registerOnce("miss_Shadow", ShaderKind::Miss, missShadow);
    registerOnce("closestHit_Shadow", ShaderKind::ClosestHit, closestHitShadow);
    registerOnce("anyhit_Shadow", ShaderKind::AnyHit, anyHitShadow);
    registerOnce("closestHit_BBox_Shadow", ShaderKind::ClosestHit, closestHitShadow);
    registerOnce("anyhit_BBox_Shadow", ShaderKind::AnyHit, anyHitShadow);
    registerOnce("miss_Intersection", ShaderKind::Miss, missIntersection);
    registerOnce("closestHit_Intersection", ShaderKind::ClosestHit, closestHitIntersection);
    for (const char* n :
         {"miss_EvalAmbientOcclusion", "miss_Gizmo", "sp_miss_stage_sampleBRDF",
          "sp_miss_stage_evalLight_chooseForwardRay", "sp_miss_stage_evalLightTree_chooseForwardRay",
          "sp_miss_stage_evalLightTreeMulti_chooseForwardRay"})
        registerOnce(n, ShaderKind::Miss, noMiss);
    for (const char* n : {"closestHit_BBox_Intersection", "closestHit_Gizmo"})
        registerOnce(n, ShaderKind::ClosestHit, noClosestHit);
    for (const char* n : {"anyHit_Intersection", "anyHit_Gizmo"})
        registerOnce(n, ShaderKind::AnyHit, acceptAnyHit);
    registerOnce("bboxIntersection", ShaderKind::Intersection, noIntersection);

    registerOnce("callableGGXDir", ShaderKind::Callable, callGGXDir);
    registerOnce("callableGGXBRDF", ShaderKind::Callable, callGGXBRDF);
    registerOnce("sp_callable_stage_generateCameraRay", ShaderKind::Callable, callCameraRay);
    registerOnce("sp_callable_stage_generateCameraRay_test", ShaderKind::Callable, callCameraRayTest);
    registerOnce("sp_callable_stage_shadeGlobalFog", ShaderKind::Callable, callGlobalFog);
    // Shading-graph node types: kernels of their own, the shared evaluator for the rest.
    registerShadingNodeKernels();
}

}  // namespace nebx::kernels
