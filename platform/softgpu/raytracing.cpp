#include "platform/softgpu/raytracing.h"

#include "platform/softgpu/detail/ray_trace.h"

namespace softgpu {

using detail::BuiltGeometry;
using detail::BuiltInstance;
using detail::TraceContext;

namespace {

bool isOpaque(RaytracingGeometryFlags geometry, RaytracingInstanceFlags instance, uint32_t rayFlags) {
    bool opaque = any(geometry & RaytracingGeometryFlags::Opaque);
    if (any(instance & RaytracingInstanceFlags::ForceOpaque)) opaque = true;
    if (any(instance & RaytracingInstanceFlags::ForceNonOpaque)) opaque = false;
    if (rayFlags & kRayFlagForceOpaque) opaque = true;
    if (rayFlags & kRayFlagForceNonOpaque) opaque = false;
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
        const uint32_t instID = RTCHitN_instID(hit, n, i, 0);
        const bool flat = detail::inFlatPart(ctx->directInstance, instID);
        const uint32_t primID = RTCHitN_primID(hit, n, i);
        const detail::FlatHit* flatHit =
            flat ? &ctx->tlas->flatHits[detail::flatSpanOf(*ctx->tlas, RTCHitN_geomID(hit, n, i), primID)]
                 : nullptr;
        const uint32_t instanceIndex = flat ? flatHit->instance
                                       : ctx->directInstance != detail::kNoDirectInstance
                                           ? ctx->directInstance
                                           : instID;
        const BuiltInstance& inst = ctx->tlas->instances[instanceIndex];
        const auto* geometry = static_cast<const BuiltGeometry*>(args->geometryUserPtr);
        const RaytracingGeometryFlags geometryFlags =
            flat ? static_cast<RaytracingGeometryFlags>(flatHit->geometryFlagBits) : geometry->flags;
        const uint32_t geometryIndex = flat ? flatHit->geometryIndex : geometry->index;
        // Here the ray and the hit are in the instance's object space, or both in world space
        // in the flat part.
        uint32_t kind =
            hitKindOf(RTCRayN_dir_x(ray, n, i), RTCRayN_dir_y(ray, n, i), RTCRayN_dir_z(ray, n, i),
                      RTCHitN_Ng_x(hit, n, i), RTCHitN_Ng_y(hit, n, i), RTCHitN_Ng_z(hit, n, i),
                      flat ? detail::flatWinding(*flatHit) : inst.flags());
        if (!any(inst.flags() & RaytracingInstanceFlags::TriangleCullDisable) &&
            ((ctx->rayFlags & kRayFlagCullBackFacingTriangles && kind == kHitKindTriangleBackFace) ||
             (ctx->rayFlags & kRayFlagCullFrontFacingTriangles && kind == kHitKindTriangleFrontFace))) {
            args->valid[i] = 0;
            continue;
        }
        bool opaque = isOpaque(geometryFlags, inst.flags(), ctx->rayFlags);
        if ((opaque && ctx->rayFlags & kRayFlagCullOpaque) ||
            (!opaque && ctx->rayFlags & kRayFlagCullNonOpaque)) {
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
            candidate.geometryIndex = geometryIndex;
            candidate.primitiveIndex = flat ? primID - flatHit->firstTriangle : primID;
            candidate.hitKind = kind;
            candidate.instanceFlags = inst.flags();
            candidate.geometryFlags = geometryFlags;
            candidate.objectToWorld = inst.objectToWorld;
            candidate.worldToObject = inst.worldToObject;
            TraceAnyHitResult r = ctx->anyHit(ctx->user, candidate);
            if (r == TraceAnyHitResult::Ignore) {
                args->valid[i] = 0;
                continue;
            }
            if (r == TraceAnyHitResult::AcceptAndEndSearch) ctx->ended = true;
        }
        if (ctx->rayFlags & kRayFlagAcceptFirstHitAndEndSearch) ctx->ended = true;
    }
}

bool traceRay(const TraceRayRequest& req, TraceRayHit* out) {
    return detail::intersectRay(detail::queryOf(req), out);
}

bool traceOcclusion(const TraceRayRequest& req) { return detail::occludedRay(detail::queryOf(req)); }

}  // namespace softgpu
