// One ray through Embree, for traceRay and for the trace handler of ray-tracing pipelines:
// the context that carries the request to the filter, the intersection and occlusion calls,
// and the handler's hit or miss shaders. Inline, so that RayContext::traceRay takes a ray of
// the pipeline to Embree and to its shader without a call between them.
#pragma once

#include <embree3/rtcore.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/softgpu/detail/acceleration_structure_data.h"
#include "platform/softgpu/pipeline_types.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/raytracing.h"

namespace softgpu::detail {

// Ray flags that only a per-hit decision can honour.
inline constexpr uint32_t kPerHitRayFlags = kRayFlagForceNonOpaque | kRayFlagCullBackFacingTriangles |
                                            kRayFlagCullFrontFacingTriangles | kRayFlagCullOpaque |
                                            kRayFlagCullNonOpaque;

// Embree's context, extended with what the filter needs; Embree hands it back unchanged.
struct TraceContext {
    RTCIntersectContext embree;
    const AccelerationStructureData* tlas;
    uint32_t rayFlags;
    TraceAnyHitFunction anyHit;
    void* user;
    uint32_t directInstance;  // see AccelerationStructureData::directInstance
    bool ended;
};

// What a trace asks, as the callers hold it: the ray stays where the kernel wrote it and
// Embree's ray is filled from it, one value at a time (a copy of the whole, read back at
// once, would wait for the kernel's stores to land).
struct TraceQuery {
    uint64_t accelerationStructure;
    uint32_t rayFlags;
    uint32_t instanceInclusionMask;
    const float* origin;
    float tMin;
    const float* direction;
    float tMax;
    TraceAnyHitFunction anyHit;
    void* user;
};

inline TraceQuery queryOf(const TraceRayRequest& r) {
    return {r.accelerationStructure,
            r.rayFlags,
            r.instanceInclusionMask,
            r.origin,
            r.tMin,
            r.direction,
            r.tMax,
            r.anyHit,
            r.user};
}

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

// Whether Embree tests ray masks; without, the direct trace must not test the instance's.
bool embreeTestsRayMasks();

// Embree asserts on (and cannot trace) a ray whose origin or direction lies beyond about
// 1.8e18 on an axis, or whose tMin does; in float such a ray cannot resolve any geometry
// anyway. NaN fails every comparison, so it is refused too.
// Every ray asks, so the seven magnitudes are compared as bits: without its sign a float's
// bits order as its magnitude, NaN's above infinity's, and one unsigned maximum takes them all.
constexpr float kLargestTraceable = 1.8e18f;
inline uint32_t magnitudeBits(float x) { return std::bit_cast<uint32_t>(x) & 0x7FFFFFFFu; }
inline bool traceable(const TraceQuery& q) {
    uint32_t most = magnitudeBits(q.tMin);
    for (int k = 0; k < 3; ++k)
        most = std::max(most, std::max(magnitudeBits(q.origin[k]), magnitudeBits(q.direction[k])));
    return most <= magnitudeBits(kLargestTraceable) && q.tMax >= 0.0f;
}

// Sets up the context and the ray; null when nothing can be hit (a ray that cannot be traced
// misses). scene is what to trace first: the top level's flat part, or its instances, or the
// structure of its one instance when that may be traced straight; then, when not null,
// `instanced`: the instances beside a flat part.
inline const AccelerationStructureData* prepareTrace(const TraceQuery& q, TraceContext& ctx, RTCRay& ray,
                                                     RTCScene& scene, RTCScene& instanced) {
    if (q.rayFlags & kRayFlagSkipTriangles) return nullptr;
    if (!traceable(q)) [[unlikely]]
        return nullptr;
    const AccelerationStructureData* tlas = findTopLevelForTrace(q.accelerationStructure);
    if (!tlas) return nullptr;
    scene = tlas->scene;
    instanced = nullptr;
    if (tlas->flatScene) [[likely]] {
        scene = tlas->flatScene;
        if (tlas->instancedCount) instanced = tlas->scene;
    }
    ctx.directInstance = tlas->directInstance;
    if (tlas->directInstance != kNoDirectInstance) [[unlikely]] {
        const BuiltInstance& inst = tlas->instances[tlas->directInstance];
        // The instance level's own mask test, which the direct trace skips.
        if (!(q.instanceInclusionMask & inst.mask) && embreeTestsRayMasks()) return nullptr;
        scene = inst.blas->scene;
    }
    rtcInitIntersectContext(&ctx.embree);
    bool perHit =
        (tlas->needsFilter && !(q.rayFlags & kRayFlagForceOpaque)) || (q.rayFlags & kPerHitRayFlags);
    ctx.embree.filter = perHit ? traceFilter : nullptr;
    ctx.tlas = tlas;
    ctx.rayFlags = q.rayFlags;
    ctx.anyHit = q.anyHit;
    ctx.user = q.user;
    ctx.ended = false;
    ray.org_x = q.origin[0];
    ray.org_y = q.origin[1];
    ray.org_z = q.origin[2];
    ray.tnear = q.tMin;
    ray.dir_x = q.direction[0];
    ray.dir_y = q.direction[1];
    ray.dir_z = q.direction[2];
    ray.time = 0;
    ray.tfar = q.tMax;
    ray.mask = q.instanceInclusionMask & 0xFF;
    ray.id = 0;
    ray.flags = 0;
    return tlas;
}

// Facing for the flat part's triangles, which lie in world space with the ray: a mirroring
// transform turns their winding.
inline RaytracingInstanceFlags flatWinding(const FlatHit& f) {
    constexpr auto kTurn = static_cast<uint32_t>(RaytracingInstanceFlags::TriangleFrontCounterclockwise);
    return static_cast<RaytracingInstanceFlags>(f.instanceFlagBits ^ (f.mirrored ? kTurn : 0u));
}

// Whether a hit lies in the flat part (Embree names no instance there) and not in a structure
// traced straight.
inline bool inFlatPart(uint32_t directInstance, uint32_t instID) {
    return instID == RTC_INVALID_GEOMETRY_ID && directInstance == kNoDirectInstance;
}

// The first record that a flat-part hit on triangle `primID` of chunk `geomID` may be, and
// the last, as its bucket names them (see AccelerationStructureData::flatBuckets).
inline const uint32_t* flatBucketOf(const AccelerationStructureData& tlas, uint32_t geomID, uint32_t primID) {
    const FlatChunkIndex& c = tlas.flatChunks[geomID];
    return tlas.flatBuckets.data() + c.firstBucket + (primID >> c.shift);
}

// The span of the flat part's triangle `primID` among those its bucket names: its FlatHit record.
inline uint32_t flatSpanIn(const AccelerationStructureData& tlas, const uint32_t* bucket, uint32_t primID) {
    uint32_t k = bucket[0], last = bucket[1];
    const FlatHit* h = tlas.flatHits.data();
    // Halves while many spans share the bucket, then steps.
    while (last - k > 8) {
        const uint32_t mid = k + (last - k + 1) / 2;
        if (h[mid].firstTriangle <= primID)
            k = mid;
        else
            last = mid - 1;
    }
    while (k < last && h[k + 1].firstTriangle <= primID) ++k;
    return k;
}
inline uint32_t flatSpanOf(const AccelerationStructureData& tlas, uint32_t geomID, uint32_t primID) {
    return flatSpanIn(tlas, flatBucketOf(tlas, geomID, primID), primID);
}

// The hit of a ray that Embree found, as the kernels see it. The hit shader reads the
// triangle's corners first, from far memory: their loading starts here. For a hit in the
// flat part, `bucket` is its triangle's bucket when the caller has it (else null).
inline void completeHit(const float* direction, const AccelerationStructureData& tlas,
                        uint32_t directInstance, const RTCRayHit& rayHit, TraceRayHit* out,
                        const uint32_t* bucket = nullptr) {
    out->t = rayHit.ray.tfar;
    out->barycentrics[0] = rayHit.hit.u;
    out->barycentrics[1] = rayHit.hit.v;
    const float* d = direction;
    if (inFlatPart(directInstance, rayHit.hit.instID[0])) [[likely]] {
        // One record says it all; the ray and the normal are both in world space.
        if (!bucket) bucket = flatBucketOf(tlas, rayHit.hit.geomID, rayHit.hit.primID);
        const FlatHit& f = tlas.flatHits[flatSpanIn(tlas, bucket, rayHit.hit.primID)];
        if (f.indexSource)
            __builtin_prefetch(f.indexSource + size_t(rayHit.hit.primID - f.firstTriangle) * 12);
        const BuiltInstance& inst = tlas.instances[f.instance];  // its address only
        out->primitiveIndex = rayHit.hit.primID - f.firstTriangle;
        out->instanceIndex = f.instance;
        out->instanceId = f.instanceId;
        out->instanceContributionToHitGroupIndex = f.contribution;
        out->geometryIndex = f.geometryIndex;
        out->hitKind =
            hitKindOf(d[0], d[1], d[2], rayHit.hit.Ng_x, rayHit.hit.Ng_y, rayHit.hit.Ng_z, flatWinding(f));
        out->instanceFlags = static_cast<RaytracingInstanceFlags>(f.instanceFlagBits);
        out->geometryFlags = static_cast<RaytracingGeometryFlags>(f.geometryFlagBits);
        out->objectToWorld = inst.objectToWorld;
        out->worldToObject = inst.worldToObject;
        return;
    }
    const uint32_t instance = directInstance != kNoDirectInstance ? directInstance : rayHit.hit.instID[0];
    const BuiltInstance& inst = tlas.instances[instance];
    if (inst.triangleIndices) __builtin_prefetch(inst.triangleIndices + size_t(rayHit.hit.primID) * 12);
    // Geometries are attached under their index; their flags are read only when the
    // structure's geometries differ in them (one less dependent read per hit).
    const RaytracingGeometryFlags geometryFlags =
        inst.geometryFlags == kMixedGeometryFlags ? inst.blas->geometries[rayHit.hit.geomID].flags
                                                  : static_cast<RaytracingGeometryFlags>(inst.geometryFlags);
    const float* w = inst.worldToObject;
    // The hit normal of an instanced triangle is in object space; so is the facing test.
    float ox = w[0] * d[0] + w[1] * d[1] + w[2] * d[2];
    float oy = w[4] * d[0] + w[5] * d[1] + w[6] * d[2];
    float oz = w[8] * d[0] + w[9] * d[1] + w[10] * d[2];
    out->primitiveIndex = rayHit.hit.primID;
    out->instanceIndex = instance;
    out->instanceId = inst.instanceId;
    out->instanceContributionToHitGroupIndex = inst.contribution;
    out->geometryIndex = rayHit.hit.geomID;
    out->hitKind = hitKindOf(ox, oy, oz, rayHit.hit.Ng_x, rayHit.hit.Ng_y, rayHit.hit.Ng_z, inst.flags());
    out->instanceFlags = inst.flags();
    out->geometryFlags = geometryFlags;
    out->objectToWorld = inst.objectToWorld;
    out->worldToObject = inst.worldToObject;
}

// Embree's closest accepted hit on a query's ray: the structure it was found in, null on a
// miss; directInstance as the trace had it (see TraceContext).
inline const AccelerationStructureData* findHit(const TraceQuery& q, RTCRayHit& rayHit,
                                                uint32_t& directInstance) {
    TraceContext ctx;
    RTCScene scene, instanced;
    const AccelerationStructureData* tlas = prepareTrace(q, ctx, rayHit.ray, scene, instanced);
    if (!tlas) return nullptr;
    rayHit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rayHit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &ctx.embree, &rayHit);
    // The instances only where they are nearer than the flat part's hit: Embree keeps the
    // hit it has unless it finds a nearer one.
    if (instanced && !ctx.ended) rtcIntersect1(instanced, &ctx.embree, &rayHit);
    if (rayHit.hit.geomID == RTC_INVALID_GEOMETRY_ID) return nullptr;
    directInstance = ctx.directInstance;
    return tlas;
}

// See softgpu::traceRay.
inline bool intersectRay(const TraceQuery& q, TraceRayHit* out) {
    RTCRayHit rayHit;
    uint32_t directInstance;
    const AccelerationStructureData* tlas = findHit(q, rayHit, directInstance);
    if (!tlas) return false;
    if (out) completeHit(q.direction, *tlas, directInstance, rayHit, out);
    return true;
}

// See softgpu::traceOcclusion.
inline bool occludedRay(const TraceQuery& q) {
    TraceContext ctx;
    RTCRay ray;
    RTCScene scene, instanced;
    const AccelerationStructureData* tlas = prepareTrace(q, ctx, ray, scene, instanced);
    if (!tlas) return false;
    constexpr float kOccluded = -std::numeric_limits<float>::infinity();
    rtcOccluded1(scene, &ctx.embree, &ray);
    if (instanced && ray.tfar != kOccluded) rtcOccluded1(instanced, &ctx.embree, &ray);
    return ray.tfar == kOccluded;
}

// What the any-hit filter of a pipeline's ray needs.
struct PipelineTrace {
    RayContext* context;
    uint32_t rayContributionToHitGroupIndex;
    uint32_t multiplierForGeometryContributionToHitGroupIndex;
    void* payload;
};

inline uint32_t hitGroupIndex(const PipelineTrace& t, const TraceRayHit& hit) {
    return hit.instanceContributionToHitGroupIndex + t.rayContributionToHitGroupIndex +
           t.multiplierForGeometryContributionToHitGroupIndex * hit.geometryIndex;
}

// Runs the any-hit shader of a candidate's hit group (trace_handler.cpp); user is a
// PipelineTrace.
TraceAnyHitResult pipelineAnyHit(void* user, const TraceRayHit& candidate);
// Reports a hit-group record that names a shader instead of a hit group (trace_handler.cpp).
void reportNotHitGroup(uint32_t index);

// Runs the closest-hit shader of the hit group of record `index`.
inline void runHitGroup(RayContext& context, const ExportKernels& group, const uint8_t* local, uint32_t index,
                        const TraceRayHit& hit, void* payload) {
    // Shaders have no closest-hit kernel; a hit group without one runs nothing.
    if (group.closestHit) [[likely]]
        context.invokeClosestHit(group, local, hit, payload, hit.barycentrics);
    else if (!group.hitGroup)
        reportNotHitGroup(index);
}

inline void invokeHitGroup(RayContext& context, const PipelineTrace& trace, const TraceRayHit& hit) {
    const uint32_t index = hitGroupIndex(trace, hit);
    const uint8_t* local;
    if (const ExportKernels* group = context.hitGroupKernels(index, local))
        runHitGroup(context, *group, local, index, hit, trace.payload);
}

// A shadow ray: whether anything is hit is all it asks.
inline bool isShadowRay(uint32_t rayFlags) {
    return (rayFlags & kRayFlagSkipClosestHitShader) && (rayFlags & kRayFlagAcceptFirstHitAndEndSearch);
}

// See RayContext::traceRays (trace_handler.cpp); count is at most kMostBatchedRays, and
// launch (when not null) sets the context's launch index for each ray's shaders.
void tracePipelineRays(RayContext& context, const TraceRayCall* calls, uint32_t count, const uint3* launch,
                       bool coherent = false);

// See softgpu::traceRayThroughPipeline; RayContext::traceRay calls it with its arguments.
// Always inline: left to itself the compiler makes it a call of its own, whose entry and
// set-up cost about 5 % of a ray on a mesh traced straight.
[[gnu::always_inline]] inline void tracePipelineRay(RayContext& context, uint64_t accelerationStructure,
                                                    uint32_t rayFlags, uint32_t instanceInclusionMask,
                                                    uint32_t rayContributionToHitGroupIndex,
                                                    uint32_t multiplierForGeometryContributionToHitGroupIndex,
                                                    uint32_t missShaderIndex, const RayDesc& ray,
                                                    void* payload) {
    PipelineTrace trace{&context, rayContributionToHitGroupIndex,
                        multiplierForGeometryContributionToHitGroupIndex, payload};
    const TraceQuery q{accelerationStructure, rayFlags, instanceInclusionMask, ray.origin, ray.tMin,
                       ray.direction,         ray.tMax, pipelineAnyHit,        &trace};
    if (isShadowRay(rayFlags)) {
        if (!occludedRay(q)) context.invokeMiss(missShaderIndex, payload);
        return;
    }
    TraceRayHit hit;
    if (!intersectRay(q, &hit)) {
        context.invokeMiss(missShaderIndex, payload);
        return;
    }
    if (rayFlags & kRayFlagSkipClosestHitShader) return;
    invokeHitGroup(context, trace, hit);
}

}  // namespace softgpu::detail
