// rayGenFindDist and the intersection ray type: what the camera sees at pixels of a
// rectangle, or how far the scene is along a direction.
//
// The control block says which (intersectionFlags): bit 1 probes distances, 32 launches
// sharing numMinDistSamples rays from points evenly spaced between findMinDistP1 and
// findMinDistP2 along findMinDistDir, each launch leaving its nearest hit distance (1e27 when
// none) in its record of s_findClosestHitResult. Otherwise each launch is the pixel
// (findClosestHitPixelX + x, findClosestHitPixelY + y) of the render-scaled image: bit 0 writes
// the id of the instance its centre sees (-1 for none) into s_findClosestHitIIDs, else its
// full record into s_findClosestHitResult (the first 32 pixels, row by row).
#include <cstring>

#include "Data/hlsl_shared_base.h"
#include "Data/one_off_kernels.h"
#include "Data/path_tracer.h"
#include "Data/path_tracer_hit_views.h"
#include "Data/path_tracer_stages.h"
#include "Data/path_tracing_camera.h"
#include "Data/path_tracing_kernels.h"
#include "Data/path_tracing_math.h"

namespace nebx::kernels {

namespace {

using softgpu::RayContext;

constexpr float kNoHitDistance = 1e27f;
constexpr int32_t kNoMaterial = 0x7FFFFFFF;

class FindDist {
public:
    explicit FindDist(RayContext& ctx) {
        const softgpu::Bindings& g = ctx.bindings();
        m_control = g.cbuffer<HLSLControlData>(kRegControl.index);
        m_camera = g.cbuffer<HLSLPerFrameData>(kRegPerFrame.index).cam;
        m_tlas = g.accelerationStructure(kRegTlas.index);
        m_results = g.rwStructured<HLSLFindClosestHitResult>(kRegFindClosestHitResult.index);
        m_ids = g.rwTyped<int32_t>(kRegFindClosestHitIds.index);
    }

    void operator()(RayContext& ctx) const {
        const softgpu::uint3 li = ctx.dispatchRaysIndex(), dims = ctx.dispatchRaysDimensions();
        if (m_control.intersectionFlags & 2u) {
            probeDistance(ctx, li.x, dims.x);
            return;
        }
        const uint32_t k = li.y * dims.x + li.x;
        const bool idMode = (m_control.intersectionFlags & 1u) != 0;
        if (!idMode && k >= kFindClosestHitResultCount) return;
        CameraRayParams cam{};
        cam.pixel[0] = float(m_control.findClosestHitPixelX + li.x) + 0.5f;
        cam.pixel[1] = float(m_control.findClosestHitPixelY + li.y) + 0.5f;
        cam.lens[0] = cam.lens[1] = 0.5f;
        if (!ctx.callShader(kCallableCameraRay, &cam)) generateCameraRay(m_camera, cam);
        IntersectionPayload p{};
        if (cam.valid && m_tlas) p = trace(ctx, Vec3(cam.origin), Vec3(cam.direction), cam.tMin, cam.tMax);
        if (idMode) {
            m_ids.storeScalar(k, p.hit ? p.instanceID : -1);
            return;
        }
        HLSLFindClosestHitResult r = record(p);
        std::memcpy(r.rayOrigin, cam.origin, 12);
        std::memcpy(r.rayDir, cam.direction, 12);
        m_results.store(k, r);
    }

private:
    IntersectionPayload trace(RayContext& ctx, const Vec3& origin, const Vec3& direction, float tMin,
                              float tMax) const {
        IntersectionPayload p{};
        softgpu::RayDesc d;
        std::memcpy(d.origin, &origin, 12);
        std::memcpy(d.direction, &direction, 12);
        d.tMin = tMin;
        d.tMax = tMax;
        ctx.traceRay(m_tlas, softgpu::kRayFlagNone, 0xFF, kRayTypeIntersection, kHitGroupsPerGeometry,
                     kRayTypeIntersection, d, &p);
        return p;
    }
    static HLSLFindClosestHitResult record(const IntersectionPayload& p) {
        HLSLFindClosestHitResult r{};
        r.closestHitDistance = p.hit ? p.t : kNoHitDistance;
        r.instanceID = p.hit ? p.instanceID : -1;
        r.materialID = p.hit ? p.materialID : kNoMaterial;
        if (p.hit) {
            std::memcpy(r.normal, p.normal, 12);
            r.blasID = p.blasID;
            r.blasGeomID = p.blasGeomID;
            r.triIdx = p.triIdx;
        }
        return r;
    }
    void probeDistance(RayContext& ctx, uint32_t launch, uint32_t launches) const {
        if (launch >= kFindClosestHitResultCount) return;
        const Vec3 p1(m_control.findMinDistP1), p2(m_control.findMinDistP2);
        const Vec3 dir = normalize(Vec3(m_control.findMinDistDir));
        const int32_t n = int32_t(m_control.numMinDistSamples) > 0 ? int32_t(m_control.numMinDistSamples) : 1;
        float nearest = kNoHitDistance;
        if (m_tlas && length(dir) > 0)
            for (int32_t s = int32_t(launch); s < n; s += int32_t(launches)) {
                const float t = (float(s) + 0.5f) / float(n);
                const IntersectionPayload p = trace(ctx, p1 + (p2 - p1) * t, dir, 0.0f, kNoHitDistance);
                if (p.hit && p.t < nearest) nearest = p.t;
            }
        HLSLFindClosestHitResult r{};
        std::memcpy(r.rayOrigin, &p1, 12);
        std::memcpy(r.rayDir, &dir, 12);
        r.closestHitDistance = nearest;
        r.instanceID = -1;
        r.materialID = kNoMaterial;
        m_results.store(launch, r);
    }

    HLSLControlData m_control{};
    HLSLCameraData m_camera{};
    uint64_t m_tlas = 0;
    softgpu::RWStructuredBuffer<HLSLFindClosestHitResult> m_results;
    softgpu::RWTypedBuffer<int32_t> m_ids;
};

}  // namespace

void runFindDistTile(RayContext& ctx, const softgpu::LaunchTile& tile) {
    softgpu::runRayGenerationTile<FindDist>(ctx, tile);
}

// The forward ray's hit, reduced to what the queries report.
void closestHitIntersection(RayContext& ctx, void* payload, const void* attributes) {
    auto& p = *static_cast<IntersectionPayload*>(payload);
    ForwardPayload f;
    clearForwardPayload(f);
    closestHitForward(ctx, &f, attributes);
    const softgpu::TraceRayHit* hit = ctx.hit();
    p = IntersectionPayload{};
    if (!f.hit || !hit) return;
    p.hit = 1;
    p.t = f.t;
    std::memcpy(p.normal, f.geometricNormal, 12);
    p.instanceID = int32_t(f.instanceID);
    p.materialID = f.lightIndex == kNotLightGeometry && f.brdfSlot >= 0 ? int32_t(f.materialId) : kNoMaterial;
    // The structure's first hit group names it among the scene's structures.
    p.blasID = int32_t(hit->instanceContributionToHitGroupIndex / kHitGroupsPerGeometry);
    p.blasGeomID = int32_t(hit->geometryIndex);
    // The mesh's triangle, also where the structure holds its subdivided pieces.
    const GeometryViews* geometry = geometryViews(ctx, *hit);
    float b[2];
    std::memcpy(b, attributes, sizeof b);
    p.triIdx = geometry ? baseTriangle(*geometry, hit->primitiveIndex, b) : hit->primitiveIndex;
}

void missIntersection(RayContext&, void* payload) { static_cast<IntersectionPayload*>(payload)->hit = 0; }

}  // namespace nebx::kernels
