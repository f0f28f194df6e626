// What the path tracer and the fog callable share for direct light: the shadow ray that tells
// whether a point sees another, and a point on an emitting triangle as seen from a point.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Data/path_tracing_kernels.h"
#include "Data/path_tracing_math.h"
#include "Data/records/lights.h"
#include "Data/records/shader_table.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/raytracing.h"

namespace nebx::kernels {

// The ray kinds of the instance masks: light instances take some of them away (an
// invisible light, one that does not light the diffuse lobe, a portal); other instances
// are visible to all.
inline constexpr uint32_t kRayMaskCamera = 0x01;
inline constexpr uint32_t kRayMaskReflection = 0x02;  // after a perfect mirror
inline constexpr uint32_t kRayMaskRefraction = 0x04;
inline constexpr uint32_t kRayMaskGlossy = 0x08;
inline constexpr uint32_t kRayMaskDiffuse = 0x10;
inline constexpr uint32_t kRayMaskShadow = 0x20;
// Every ray kind: what forward rays trace with when no light takes kinds away. Bit 0x80 is not
// a ray kind: it stays on instances the user has hidden, which no ray may meet.
inline constexpr uint32_t kRayMaskAllKinds = 0x7F;

// Traces a shadow ray into p: the first hit that casts shadows ends it. Opaque rays take every
// hit whole: without transparent shadows a material's opacity is not read.
inline void traceShadowRay(softgpu::RayContext& ctx, uint64_t tlas, const Vec3& from, const Vec3& dir,
                           float tMax, bool opaque, ShadowPayload& p) {
    softgpu::RayDesc d;
    std::memcpy(d.origin, &from, 12);
    std::memcpy(d.direction, &dir, 12);
    d.tMin = 0;
    d.tMax = tMax;
    const uint32_t flags = softgpu::kRayFlagAcceptFirstHitAndEndSearch |
                           softgpu::kRayFlagSkipClosestHitShader |
                           (opaque ? uint32_t(softgpu::kRayFlagForceOpaque) : 0u);
    ctx.traceRay(tlas, flags, kRayMaskShadow, kRayTypeShadow, kHitGroupsPerGeometry, kRayTypeShadow, d, &p);
}

// Whether nothing that casts shadows lies along dir from `from` up to tMax (light geometry
// only when it casts shadows).
inline bool shadowRayVisible(softgpu::RayContext& ctx, uint64_t tlas, const Vec3& from, const Vec3& dir,
                             float tMax, bool opaque = false) {
    ShadowPayload p{0, 0, 0, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}};
    traceShadowRay(ctx, tlas, from, dir, tMax, opaque, p);
    return p.visible != 0;
}

// What reaches `from` along dir from tMax: zero when something that casts shadows lies
// between, else what the refracting surfaces that affect shadows let through, multiplied over
// every crossing, and what the fog inside them leaves; `crossed` tells whether the ray went
// through any. Opaque rays take every hit whole, as shadowRayVisible does.
inline Vec3 shadowRayTransmittance(softgpu::RayContext& ctx, uint64_t tlas, const Vec3& from, const Vec3& dir,
                                   float tMax, bool opaque, bool& crossed) {
    ShadowPayload p{0, opaque ? 0u : 1u, 0, {1, 1, 1}, {dir.x, dir.y, dir.z}, {0, 0, 0}};
    traceShadowRay(ctx, tlas, from, dir, tMax, opaque, p);
    crossed = p.visible != 0 && p.crossed != 0;
    if (!p.visible) return {};
    if (!crossed) return {1, 1, 1};
    // A ray that ends inside a fogged object sums to more than nothing: no fog then.
    const auto fog = [&](int i) { return std::exp(std::fmin(p.fogLog[i], 0.0f)); };
    return Vec3(p.transmittance) * Vec3{fog(0), fog(1), fog(2)};
}

// The point of an emitting triangle at barycentric bary, seen from a point: the unit
// direction to it, its distance and the cosine at the light (negative behind a one-sided
// light).
struct TriangleLightPoint {
    Vec3 direction;
    float distance = 0, cosLight = 0;
};
inline TriangleLightPoint pointOnTriangleLight(const HLSLTriangleLight& light, const Vec3& bary,
                                               const Vec3& from) {
    const Vec3 lp = Vec3(light.v0) + Vec3(light.edge1) * bary.x + Vec3(light.edge2) * bary.y;
    const Vec3 ln = normalize(cross(Vec3(light.edge1), Vec3(light.edge2)));
    TriangleLightPoint p;
    const Vec3 toLight = lp - from;
    p.distance = length(toLight);
    p.direction = toLight / maxf(p.distance, 1e-20f);
    p.cosLight = -dot(ln, p.direction);
    if (light.flags & kTriangleLightTwoSided) p.cosLight = std::fabs(p.cosLight);
    return p;
}

}  // namespace nebx::kernels
