#include "platform/softgpu/raytracing.h"

#include <cmath>
#include <limits>

#include "platform/softgpu/detail/acceleration_structure_data.h"

namespace softgpu {

using detail::AccelerationStructureData;
using detail::BuiltGeometry;
using detail::BuiltInstance;

namespace {

constexpr uint32_t kForceOpaque = 0x1;
constexpr uint32_t kForceNonOpaque = 0x2;
constexpr uint32_t kAcceptFirstHitAndEndSearch = 0x4;
constexpr uint32_t kCullBackFacing = 0x10;
constexpr uint32_t kCullFrontFacing = 0x20;
constexpr uint32_t kCullOpaque = 0x40;
constexpr uint32_t kCullNonOpaque = 0x80;
constexpr uint32_t kSkipTriangles = 0x100;
// Ray flags that only a per-hit decision can honour.
constexpr uint32_t kPerHitFlags =
    kForceNonOpaque | kCullBackFacing | kCullFrontFacing | kCullOpaque | kCullNonOpaque;

// Embree's context, extended with what the filter needs; Embree hands it back unchanged.
struct TraceContext {
    RTCIntersectContext embree;
    const AccelerationStructureData* tlas;
    const TraceRayRequest* request;
    bool ended;
};

// Front faces wind clockwise seen from the ray origin (counter-clockwise with the instance
// flag), judged in object space. Embree's normal is (v1 - v0) x (v2 - v0).
uint32_t hitKindOf(float dx, float dy, float dz, float nx, float ny, float nz,
                   RaytracingInstanceFlags flags) {
    bool front = dx * nx + dy * ny + dz * nz < 0.0f;
    if (any(flags & RaytracingInstanceFlags::TriangleFrontCounterclockwise)) front = !front;
    return front ? kHitKindTriangleFrontFace : kHitKindTriangleBackFace;
}

bool isOpaque(RaytracingGeometryFlags geometry, RaytracingInstanceFlags instance, uint32_t rayFlags) {
    bool opaque = any(geometry & RaytracingGeometryFlags::Opaque);
    if (any(instance & RaytracingInstanceFlags::ForceOpaque)) opaque = true;
    if (any(instance & RaytracingInstanceFlags::ForceNonOpaque)) opaque = false;
    if (rayFlags & kForceOpaque) opaque = true;
    if (rayFlags & kForceNonOpaque) opaque = false;
    return opaque;
}

// Decides about every candidate: culling, opacity, then any-hit for non-opaque ones.
void traceFilter(const RTCFilterFunctionNArguments* args) {
    auto* ctx = reinterpret_cast<TraceContext*>(const_cast<RTCIntersectContext*>(args->context));
    const TraceRayRequest& req = *ctx->request;
    for (unsigned i = 0; i < args->N; ++i) {
        if (args->valid[i] == 0) continue;
        if (ctx->ended) {
            args->valid[i] = 0;
            continue;
        }
        RTCRayN* ray = args->ray;
        RTCHitN* hit = args->hit;
        unsigned n = args->N;
        uint32_t instanceIndex = RTCHitN_instID(hit, n, i, 0);
        const BuiltInstance& inst = ctx->tlas->instances[instanceIndex];
        const auto* geometry = static_cast<const BuiltGeometry*>(args->geometryUserPtr);
        // Here the ray and the hit are in the instance's object space.
        uint32_t kind =
            hitKindOf(RTCRayN_dir_x(ray, n, i), RTCRayN_dir_y(ray, n, i), RTCRayN_dir_z(ray, n, i),
                      RTCHitN_Ng_x(hit, n, i), RTCHitN_Ng_y(hit, n, i), RTCHitN_Ng_z(hit, n, i), inst.flags);
        if (!any(inst.flags & RaytracingInstanceFlags::TriangleCullDisable) &&
            ((req.rayFlags & kCullBackFacing && kind == kHitKindTriangleBackFace) ||
             (req.rayFlags & kCullFrontFacing && kind == kHitKindTriangleFrontFace))) {
            args->valid[i] = 0;
            continue;
        }
        bool opaque = isOpaque(geometry->flags, inst.flags, req.rayFlags);
        if ((opaque && req.rayFlags & kCullOpaque) || (!opaque && req.rayFlags & kCullNonOpaque)) {
            args->valid[i] = 0;
            continue;
        }
        if (!opaque && req.anyHit) {
            TraceRayHit candidate;
            candidate.t = RTCRayN_tfar(ray, n, i);
            candidate.barycentrics[0] = RTCHitN_u(hit, n, i);
            candidate.barycentrics[1] = RTCHitN_v(hit, n, i);
            candidate.instanceIndex = instanceIndex;
            candidate.instanceId = inst.instanceId;
            candidate.instanceContributionToHitGroupIndex = inst.contribution;
            candidate.geometryIndex = geometry->index;
            candidate.primitiveIndex = RTCHitN_primID(hit, n, i);
            candidate.hitKind = kind;
            candidate.instanceFlags = inst.flags;
            candidate.geometryFlags = geometry->flags;
            candidate.objectToWorld = inst.objectToWorld;
            candidate.worldToObject = inst.worldToObject;
            TraceAnyHitResult r = req.anyHit(req.user, candidate);
            if (r == TraceAnyHitResult::Ignore) {
                args->valid[i] = 0;
                continue;
            }
            if (r == TraceAnyHitResult::AcceptAndEndSearch) ctx->ended = true;
        }
        if (req.rayFlags & kAcceptFirstHitAndEndSearch) ctx->ended = true;
    }
}

// Sets up the context and the ray; null when nothing can be hit.
const AccelerationStructureData* prepare(const TraceRayRequest& req, TraceContext& ctx, RTCRay& ray) {
    if (req.rayFlags & kSkipTriangles) return nullptr;
    const AccelerationStructureData* tlas = detail::findTopLevelForTrace(req.accelerationStructure);
    if (!tlas) return nullptr;
    rtcInitIntersectContext(&ctx.embree);
    bool perHit = (tlas->needsFilter && !(req.rayFlags & kForceOpaque)) || (req.rayFlags & kPerHitFlags);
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

}  // namespace

bool traceRay(const TraceRayRequest& req, TraceRayHit* out) {
    TraceContext ctx;
    RTCRayHit rayHit;
    const AccelerationStructureData* tlas = prepare(req, ctx, rayHit.ray);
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
        inst.geometryFlags == detail::kMixedGeometryFlags ? inst.blas->geometries[rayHit.hit.geomID].flags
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

bool traceOcclusion(const TraceRayRequest& req) {
    TraceContext ctx;
    RTCRay ray;
    const AccelerationStructureData* tlas = prepare(req, ctx, ray);
    if (!tlas) return false;
    rtcOccluded1(tlas->scene, &ctx.embree, &ray);
    return ray.tfar == -std::numeric_limits<float>::infinity();
}

}  // namespace softgpu
