// One ray through Embree, for traceRay and for the trace handler of ray-tracing pipelines:
// the context that carries the request to the filter, the intersection and occlusion calls,
// and the handler's hit or miss shaders. Inline, so that RayContext::traceRay takes a ray of
// the pipeline to Embree and to its shader without a call between them.
#pragma once

#include <embree3/rtcore.h>

#include <cstring>
#include <limits>

#include "platform/softgpu/detail/acceleration_structure_data.h"
#include "platform/softgpu/pipeline_types.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/raytracing.h"

namespace softgpu::detail {

inline constexpr uint32_t kRayFlagSkipTriangles = 0x100;
// Ray flags that only a per-hit decision can honour.
inline constexpr uint32_t kPerHitRayFlags = kRayFlagForceNonOpaque | kRayFlagCullBackFacingTriangles |
                                            kRayFlagCullFrontFacingTriangles | kRayFlagCullOpaque |
                                            kRayFlagCullNonOpaque;

// Embree's context, extended with what the filter needs; Embree hands it back unchanged.
struct TraceContext {
    RTCIntersectContext embree;
    const AccelerationStructureData* tlas;
    const TraceRayRequest* request;
    bool ended;
};

// Decides about every candidate: culling, opacity, then any-hit for non-opaque ones
// (raytracing.cpp).
void traceFilter(const RTCFilterFunctionNArguments* args);

// Front faces wind clockwise seen from the ray origin (counter-clockwise with the instance
// flag), judged in object space. Embree's normal is (v1 - v0) x (v2 - v0).
inline uint32_t hitKindOf(float dx, float dy, float dz, float nx, float ny, float nz,
                          RaytracingInstanceFlags flags) {
    bool front = dx * nx + dy * ny + dz * nz < 0.0f;
    if (any(flags & RaytracingInstanceFlags::TriangleFrontCounterclockwise)) front = !front;
    return front ? kHitKindTriangleFrontFace : kHitKindTriangleBackFace;
}

// Sets up the context and the ray; null when nothing can be hit.
inline const AccelerationStructureData* prepareTrace(const TraceRayRequest& req, TraceContext& ctx,
                                                     RTCRay& ray) {
    if (req.rayFlags & kRayFlagSkipTriangles) return nullptr;
    const AccelerationStructureData* tlas = findTopLevelForTrace(req.accelerationStructure);
    if (!tlas) return nullptr;
    rtcInitIntersectContext(&ctx.embree);
    bool perHit =
        (tlas->needsFilter && !(req.rayFlags & kRayFlagForceOpaque)) || (req.rayFlags & kPerHitRayFlags);
    ctx.embree.filter = perHit ? traceFilter : nullptr;
    ctx.tlas = tlas;
    ctx.request = &req;
    ctx.ended = false;
    ray.org_x = req.origin[0];
    ray.org_y = req.origin[1];
    ray.org_z = req.origin[2];
    ray.tnear = req.tMin;
    ray.dir_x = req.direction[0];
    ray.dir_y = req.direction[1];
    ray.dir_z = req.direction[2];
    ray.time = 0;
    ray.tfar = req.tMax;
    ray.mask = req.instanceInclusionMask & 0xFF;
    ray.id = 0;
    ray.flags = 0;
    return tlas;
}

// See softgpu::traceRay.
inline bool intersectRay(const TraceRayRequest& req, TraceRayHit* out) {
    TraceContext ctx;
    RTCRayHit rayHit;
    const AccelerationStructureData* tlas = prepareTrace(req, ctx, rayHit.ray);
    if (!tlas) return false;
    rayHit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rayHit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(tlas->scene, &ctx.embree, &rayHit);
    if (rayHit.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
    if (!out) return true;
    const BuiltInstance& inst = tlas->instances[rayHit.hit.instID[0]];
    // Geometries are attached under their index; their flags are read only when the
    // structure's geometries differ in them (one less dependent read per hit).
    const RaytracingGeometryFlags geometryFlags =
        inst.geometryFlags == kMixedGeometryFlags ? inst.blas->geometries[rayHit.hit.geomID].flags
                                                  : static_cast<RaytracingGeometryFlags>(inst.geometryFlags);
    const float* w = inst.worldToObject;
    const float* d = req.direction;
    // The hit normal of an instanced triangle is in object space; so is the facing test.
    float ox = w[0] * d[0] + w[1] * d[1] + w[2] * d[2];
    float oy = w[4] * d[0] + w[5] * d[1] + w[6] * d[2];
    float oz = w[8] * d[0] + w[9] * d[1] + w[10] * d[2];
    out->t = rayHit.ray.tfar;
    out->barycentrics[0] = rayHit.hit.u;
    out->barycentrics[1] = rayHit.hit.v;
    out->instanceIndex = rayHit.hit.instID[0];
    out->instanceId = inst.instanceId;
    out->instanceContributionToHitGroupIndex = inst.contribution;
    out->geometryIndex = rayHit.hit.geomID;
    out->primitiveIndex = rayHit.hit.primID;
    out->hitKind = hitKindOf(ox, oy, oz, rayHit.hit.Ng_x, rayHit.hit.Ng_y, rayHit.hit.Ng_z, inst.flags);
    out->instanceFlags = inst.flags;
    out->geometryFlags = geometryFlags;
    out->objectToWorld = inst.objectToWorld;
    out->worldToObject = inst.worldToObject;
    return true;
}

// See softgpu::traceOcclusion.
inline bool occludedRay(const TraceRayRequest& req) {
    TraceContext ctx;
    RTCRay ray;
    const AccelerationStructureData* tlas = prepareTrace(req, ctx, ray);
    if (!tlas) return false;
    rtcOccluded1(tlas->scene, &ctx.embree, &ray);
    return ray.tfar == -std::numeric_limits<float>::infinity();
}

// What the any-hit filter of a pipeline's ray needs.
struct PipelineTrace {
    RayContext* context;
    const TraceRayCall* call;
};

inline uint32_t hitGroupIndex(const TraceRayCall& call, const TraceRayHit& hit) {
    return hit.instanceContributionToHitGroupIndex + call.rayContributionToHitGroupIndex +
           call.multiplierForGeometryContributionToHitGroupIndex * hit.geometryIndex;
}

// Runs the any-hit shader of a candidate's hit group (trace_handler.cpp); user is a
// PipelineTrace.
TraceAnyHitResult pipelineAnyHit(void* user, const TraceRayHit& candidate);

// See softgpu::traceRayThroughPipeline.
inline void tracePipelineRay(RayContext& context, const TraceRayCall& call) {
    PipelineTrace trace{&context, &call};
    TraceRayRequest request;
    request.accelerationStructure = call.accelerationStructure;
    request.rayFlags = call.rayFlags;
    request.instanceInclusionMask = call.instanceInclusionMask;
    std::memcpy(request.origin, call.ray.origin, sizeof request.origin);
    std::memcpy(request.direction, call.ray.direction, sizeof request.direction);
    request.tMin = call.ray.tMin;
    request.tMax = call.ray.tMax;
    request.anyHit = pipelineAnyHit;
    request.user = &trace;

    if ((call.rayFlags & kRayFlagSkipClosestHitShader) &&
        (call.rayFlags & kRayFlagAcceptFirstHitAndEndSearch)) {
        // A shadow ray: whether anything is hit is all it asks.
        if (!occludedRay(request)) context.invokeMiss(call.missShaderIndex, call.payload);
        return;
    }
    TraceRayHit hit;
    if (!intersectRay(request, &hit)) {
        context.invokeMiss(call.missShaderIndex, call.payload);
        return;
    }
    if (call.rayFlags & kRayFlagSkipClosestHitShader) return;
    const uint8_t* local;
    if (const ExportKernels* group = context.hitGroupKernels(hitGroupIndex(call, hit), local))
        context.invokeClosestHit(*group, local, hit, call.payload, hit.barycentrics);
}

}  // namespace softgpu::detail
