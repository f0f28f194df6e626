#include "bench/common/raw_embree.h"

#include <cmath>
#include <cstring>

namespace kxbench {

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
    h.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    h.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &ctx, &h);
    const bool hit = h.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    if (hit != r.hit) return false;
    return !hit || std::fabs(h.ray.tfar - r.t) <= 1e-3f * std::fmax(1.0f, r.t);
}

}  // namespace kxbench
