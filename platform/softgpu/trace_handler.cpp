// traceRay of ray-tracing pipelines: the ray goes to Embree, non-opaque candidates to the
// any-hit shader of their hit group, and the outcome to the closest-hit or miss shader
// (detail/ray_trace.h).
#include <new>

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

void detail::tracePipelineRays(RayContext& context, const TraceRayCall* calls, uint32_t count,
                               const uint3* launch) {
    auto as = [&](uint32_t i) {
        if (launch) context.setLaunchIndex(launch[i].x, launch[i].y, launch[i].z);
    };
    enum Outcome : uint8_t { kNothing, kMiss, kHit };
    Outcome outcome[kMostBatchedRays];
    PipelineTrace trace[kMostBatchedRays];
    RTCRayHit found[kMostBatchedRays];
    const AccelerationStructureData* tlas[kMostBatchedRays];
    uint32_t direct[kMostBatchedRays];
    // Every ray through Embree first. Each hit's instance record (or in the flat part its
    // triangle's entry) starts loading as soon as it is known, so that they arrive together
    // while the other rays are traced.
    for (uint32_t i = 0; i < count; ++i) {
        const TraceRayCall& c = calls[i];
        trace[i] = {&context, c.rayContributionToHitGroupIndex,
                    c.multiplierForGeometryContributionToHitGroupIndex, c.payload};
        outcome[i] = kMiss;
        if (!c.accelerationStructure) continue;
        const TraceQuery q{
            c.accelerationStructure, c.rayFlags, c.instanceInclusionMask, c.ray.origin, c.ray.tMin,
            c.ray.direction,         c.ray.tMax, pipelineAnyHit,          &trace[i]};
        as(i);
        if (isShadowRay(c.rayFlags)) {
            if (occludedRay(q)) outcome[i] = kNothing;
            continue;
        }
        tlas[i] = findHit(q, found[i], direct[i]);
        if (!tlas[i]) continue;
        outcome[i] = (c.rayFlags & kRayFlagSkipClosestHitShader) ? kNothing : kHit;
        if (inFlatPart(direct[i], found[i].hit.instID[0]))
            __builtin_prefetch(flatBucketOf(*tlas[i], found[i].hit.geomID, found[i].hit.primID));
        else
            __builtin_prefetch(
                &tlas[i]->instances[direct[i] != kNoDirectInstance ? direct[i] : found[i].hit.instID[0]]);
    }
    // A hit in the flat part finds its record among those its bucket names: the buckets have
    // arrived, the first records they name (two cache lines, about two spans a bucket) start
    // loading. Searching them now would wait for each in turn.
    for (uint32_t i = 0; i < count; ++i)
        if (outcome[i] == kHit && inFlatPart(direct[i], found[i].hit.instID[0])) {
            const FlatHit* first =
                &tlas[i]->flatHits[*flatBucketOf(*tlas[i], found[i].hit.geomID, found[i].hit.primID)];
            __builtin_prefetch(first);
            __builtin_prefetch(first + 2);
        }
    // Then the hits from their records, which start loading the triangles' corners, and
    // the hit groups' own loads, stage by stage over all hits.
    // Only the hits' slots are made: clearing all of them took a kilobyte's stores a batch.
    union HitSlot {
        HitSlot() {}
        TraceRayHit value;
    } hit[kMostBatchedRays];
    const ExportKernels* group[kMostBatchedRays];
    const uint8_t* local[kMostBatchedRays];
    bool prefetch = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (outcome[i] != kHit) continue;
        completeHit(calls[i].ray.direction, *tlas[i], direct[i], found[i], new (&hit[i].value) TraceRayHit);
        group[i] = context.hitGroupKernels(hitGroupIndex(trace[i], hit[i].value), local[i]);
        prefetch |= group[i] && group[i]->prefetchHit;
    }
    for (uint32_t stage = 0; prefetch && stage < 2; ++stage)
        for (uint32_t i = 0; i < count; ++i)
            if (outcome[i] == kHit && group[i] && group[i]->prefetchHit) {
                as(i);
                LocalScope scope(context, local[i], &hit[i].value);
                group[i]->prefetchHit(context, stage);
            }
    // And the shaders, in the rays' order.
    for (uint32_t i = 0; i < count; ++i) {
        as(i);
        if (outcome[i] == kMiss)
            context.invokeMiss(calls[i].missShaderIndex, calls[i].payload);
        else if (outcome[i] == kHit && group[i])
            runHitGroup(context, *group[i], local[i], hitGroupIndex(trace[i], hit[i].value), hit[i].value,
                        calls[i].payload);
    }
}

void traceRayThroughPipeline(RayContext& context, const TraceRayCall& call) {
    detail::tracePipelineRay(context, call.accelerationStructure, call.rayFlags, call.instanceInclusionMask,
                             call.rayContributionToHitGroupIndex,
                             call.multiplierForGeometryContributionToHitGroupIndex, call.missShaderIndex,
                             call.ray, call.payload);
}

}  // namespace softgpu
