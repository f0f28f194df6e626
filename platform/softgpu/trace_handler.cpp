// traceRay of ray-tracing pipelines: the ray goes to Embree, non-opaque candidates to the
// any-hit shader of their hit group, and the outcome to the closest-hit or miss shader
// (detail/ray_trace.h).
#include "platform/softgpu/detail/ray_trace.h"

namespace softgpu {

TraceAnyHitResult detail::pipelineAnyHit(void* user, const TraceRayHit& candidate) {
    auto& t = *static_cast<PipelineTrace*>(user);
    RayContext& c = *t.context;
    const uint8_t* local;
    const ExportKernels* group = c.hitGroupKernels(hitGroupIndex(t, candidate), local);
    if (!group || !group->anyHit) return TraceAnyHitResult::Accept;
    const TraceRayHit* savedHit = c.hit();
    const uint8_t* savedLocal = c.localRootArguments();
    c.setHit(&candidate);
    c.setLocalArguments(local);
    const AnyHitResult r = group->anyHit(c, t.payload, candidate.barycentrics);
    c.setLocalArguments(savedLocal);
    c.setHit(savedHit);
    return static_cast<TraceAnyHitResult>(r);
}

void traceRayThroughPipeline(RayContext& context, const TraceRayCall& call) {
    detail::tracePipelineRay(context, call.accelerationStructure, call.rayFlags, call.instanceInclusionMask,
                             call.rayContributionToHitGroupIndex,
                             call.multiplierForGeometryContributionToHitGroupIndex, call.missShaderIndex,
                             call.ray, call.payload);
}

}  // namespace softgpu
