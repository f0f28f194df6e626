#include "platform/softgpu/raytracing.h"

#include "platform/softgpu/detail/ray_trace.h"

namespace softgpu {

using detail::AccelerationStructureData;
using detail::BuiltGeometry;
using detail::BuiltInstance;
using detail::TraceContext;

namespace {

constexpr uint32_t kForceOpaque = 0x1;
constexpr uint32_t kForceNonOpaque = 0x2;
constexpr uint32_t kAcceptFirstHitAndEndSearch = 0x4;
constexpr uint32_t kCullBackFacing = 0x10;
constexpr uint32_t kCullFrontFacing = 0x20;
constexpr uint32_t kCullOpaque = 0x40;
constexpr uint32_t kCullNonOpaque = 0x80;

bool isOpaque(RaytracingGeometryFlags geometry, RaytracingInstanceFlags instance, uint32_t rayFlags) {
    bool opaque = any(geometry & RaytracingGeometryFlags::Opaque);
    if (any(instance & RaytracingInstanceFlags::ForceOpaque)) opaque = true;
    if (any(instance & RaytracingInstanceFlags::ForceNonOpaque)) opaque = false;
    if (rayFlags & kForceOpaque) opaque = true;
    if (rayFlags & kForceNonOpaque) opaque = false;
    return opaque;
}

}  // namespace

void detail::traceFilter(const RTCFilterFunctionNArguments* args) {
    auto* ctx = reinterpret_cast<TraceContext*>(const_cast<RTCIntersectContext*>(args->context));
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
            ((ctx->rayFlags & kCullBackFacing && kind == kHitKindTriangleBackFace) ||
             (ctx->rayFlags & kCullFrontFacing && kind == kHitKindTriangleFrontFace))) {
            args->valid[i] = 0;
            continue;
        }
        bool opaque = isOpaque(geometry->flags, inst.flags, ctx->rayFlags);
        if ((opaque && ctx->rayFlags & kCullOpaque) || (!opaque && ctx->rayFlags & kCullNonOpaque)) {
            args->valid[i] = 0;
            continue;
        }
        if (!opaque && ctx->anyHit) {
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
            TraceAnyHitResult r = ctx->anyHit(ctx->user, candidate);
            if (r == TraceAnyHitResult::Ignore) {
                args->valid[i] = 0;
                continue;
            }
            if (r == TraceAnyHitResult::AcceptAndEndSearch) ctx->ended = true;
        }
        if (ctx->rayFlags & kAcceptFirstHitAndEndSearch) ctx->ended = true;
    }
}

bool traceRay(const TraceRayRequest& req, TraceRayHit* out) {
    return detail::intersectRay(detail::queryOf(req), out);
}

bool traceOcclusion(const TraceRayRequest& req) { return detail::occludedRay(detail::queryOf(req)); }

}  // namespace softgpu
