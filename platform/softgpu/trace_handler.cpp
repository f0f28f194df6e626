// traceRay of ray-tracing pipelines: the ray goes to Embree, non-opaque candidates to the
// any-hit shader of their hit group, and the outcome to the closest-hit or miss shader
// (detail/ray_trace.h).
#include "platform/softgpu/detail/ray_trace.h"
#include "platform/softgpu/validation.h"

namespace softgpu {

TraceAnyHitResult detail::pipelineAnyHit(void* user, const TraceRayHit& candidate) {
    auto& t = *static_cast<PipelineTrace*>(user);
    RayContext& c = *t.context;
    const uint32_t index = hitGroupIndex(t, candidate);
    const uint8_t* local;
    const ExportKernels* group = c.hitGroupKernels(index, local);
    if (!group) return TraceAnyHitResult::Accept;
    if (!group->hitGroup) {
        reportNotHitGroup(index);
        return TraceAnyHitResult::Accept;
    }
    return static_cast<TraceAnyHitResult>(
        c.invokeAnyHit(*group, local, candidate, t.payload, candidate.barycentrics));
}

void detail::reportNotHitGroup(uint32_t index) {
    reportValidationError("hit-group record %u names a shader that is not a hit group", index);
}

void traceRayThroughPipeline(RayContext& context, const TraceRayCall& call) {
    detail::tracePipelineRay(context, call.accelerationStructure, call.rayFlags, call.instanceInclusionMask,
                             call.rayContributionToHitGroupIndex,
                             call.multiplierForGeometryContributionToHitGroupIndex, call.missShaderIndex,
                             call.ray, call.payload);
}

}  // namespace softgpu
