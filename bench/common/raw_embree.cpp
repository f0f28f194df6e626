/*
 * Builds Embree triangle geometry from plain arrays and traces recorded rays again to compare
 * Embree's outcome with the recorded one. Shadow rays go through occlusion queries, singly or as a
 * packet of eight, and forward rays through an intersection query that also compares the distance.
 * Both occlusion paths read the result from tfar, which Embree sets to minus infinity when
 * something blocks the ray.
 */
#include "bench/common/raw_embree.h"

#include <cmath>
#include <cstring>

namespace kxbench {

RTCBuildQuality embreeQuality(softgpu::BuildQuality quality) {
    switch (quality) {
        case softgpu::BuildQuality::Low:
            return RTC_BUILD_QUALITY_LOW;
        case softgpu::BuildQuality::High:
            return RTC_BUILD_QUALITY_HIGH;
        // Any value other than Low and High, Medium among them, builds at medium quality.
        default:
            return RTC_BUILD_QUALITY_MEDIUM;
    }
}

const char* qualityName(softgpu::BuildQuality quality) {
    switch (quality) {
        case softgpu::BuildQuality::Low:
            return "low";
        case softgpu::BuildQuality::High:
            return "high";
        default:
            return "medium";
    }
}

// Embree allocates both buffers and the arrays are copied in, 12 bytes for three floats or three
// indices, so the caller may free its own afterwards. The caller owns the returned reference and
// releases it, which it may do once the geometry is attached to a scene.
RTCGeometry embreeTriangles(RTCDevice device, const float* vertices, size_t vertexCount, const int32_t* faces,
                            size_t faceCount) {
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* v = static_cast<float*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, vertexCount));
    std::memcpy(v, vertices, vertexCount * 12);
    auto* i = static_cast<int32_t*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, faceCount));
    std::memcpy(i, faces, faceCount * 12);
    rtcCommitGeometry(g);
    return g;
}

bool embreeAgrees(RTCScene scene, const TracedRay& r) {
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    RTCRayHit h;
    h.ray.org_x = r.origin[0], h.ray.org_y = r.origin[1], h.ray.org_z = r.origin[2];
    h.ray.dir_x = r.direction[0], h.ray.dir_y = r.direction[1], h.ray.dir_z = r.direction[2];
    h.ray.tnear = r.tMin;
    h.ray.tfar = r.tMax;
    h.ray.time = 0;
    h.ray.mask = 0xFF;
    h.ray.id = 0;
    h.ray.flags = 0;
    if (r.shadow) {
        rtcOccluded1(scene, &ctx, &h.ray);
        return (h.ray.tfar == -INFINITY) == r.hit;
    }
    // Embree writes the hit only when it finds one, so the ID must start out invalid for a miss to
    // be recognised.
    h.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    h.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &ctx, &h);
    const bool hit = h.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    if (hit != r.hit) return false;
    // Two misses agree. The tolerance is relative above a distance of 1 and absolute below: 0.05
    // at t = 50, but 0.001 at t = 0.2.
    return !hit || std::fabs(h.ray.tfar - r.t) <= 1e-3f * std::fmax(1.0f, r.t);
}

// count must lie between 1 and kShadowPacket: the unused lanes read rays[0], and the final loop
// indexes the packet by count.
uint32_t embreeShadowPacketDisagreements(RTCScene scene, const TracedRay* rays, size_t count) {
    // Lanes left out repeat the first ray: Embree reads every lane's values.
    alignas(32) int valid[kShadowPacket];
    alignas(32) RTCRay8 p;
    for (size_t i = 0; i < kShadowPacket; ++i) {
        const TracedRay& r = rays[i < count ? i : 0];
        // Embree traces the lanes marked -1 and skips those marked 0. With three rays, lanes 3 to
        // 7 hold copies of the first and stay inactive.
        valid[i] = i < count ? -1 : 0;
        p.org_x[i] = r.origin[0], p.org_y[i] = r.origin[1], p.org_z[i] = r.origin[2];
        p.dir_x[i] = r.direction[0], p.dir_y[i] = r.direction[1], p.dir_z[i] = r.direction[2];
        p.tnear[i] = r.tMin;
        p.tfar[i] = r.tMax;
        p.time[i] = 0;
        p.mask[i] = 0xFF;
        p.id[i] = 0;
        p.flags[i] = 0;
    }
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    rtcOccluded8(valid, scene, &ctx, &p);
    uint32_t wrong = 0;
    // Stops at count, so the filler lanes never add to the result.
    for (size_t i = 0; i < count; ++i) wrong += (p.tfar[i] == -INFINITY) != rays[i].hit;
    return wrong;
}

}  // namespace kxbench
