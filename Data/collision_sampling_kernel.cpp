// collisionSampling: the walking camera's collision queries, as the collision block's kind
// says (Data/records/query_results.h): a cast along the move, a probe of ceiling and ground,
// and a sweep of the body. Every ray is an intersection ray against the whole scene; each
// launch writes one record {ray direction, distance} at y x width + x.
#include <cmath>
#include <cstring>

#include "Data/hlsl_shared_base.h"
#include "Data/one_off_kernels.h"
#include "Data/path_tracer_stages.h"
#include "Data/path_tracing_math.h"

namespace nebx::kernels {

namespace {

using softgpu::RayContext;

constexpr float kNoHit = 1e27f;
constexpr float kGoldenAngle = 2.39996323f;
constexpr float kTwoPi = 6.28318531f;

class CollisionSampling {
public:
    explicit CollisionSampling(RayContext& ctx) {
        const softgpu::Bindings& g = ctx.bindings();
        m_data = g.cbuffer<HLSLCollisionData>(kRegCollisionData.index);
        m_tlas = g.accelerationStructure(kRegTlas.index);
        m_results = g.rwStructured<HLSLCollisionResult>(kRegCollisionResult.index);
        m_head = Vec3(m_data.head);
        m_bottom = Vec3(m_data.bottom);
        m_up = Vec3(m_data.up);
        const float upLength = length(m_up);
        m_up = upLength > 0 ? m_up * (1.0f / upLength) : Vec3(0, 0, 1);
        m_dir = Vec3(m_data.dir);
        const float dirLength = length(m_dir);
        m_dir = dirLength > 0 ? m_dir * (1.0f / dirLength) : Vec3(0, 0, 0);
        // The horizontal frame of fans and discs: a along the move where it has a horizontal
        // part, else any direction across the up axis.
        Vec3 a = m_dir - m_up * dot(m_dir, m_up);
        if (length(a) < 1e-6f) {
            const Vec3 u = m_up;
            a = std::fabs(u.x) < 0.9f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
            a = a - u * dot(a, u);
        }
        m_a = normalize(a);
        m_b = cross(m_up, m_a);
    }

    void operator()(RayContext& ctx) const {
        const softgpu::uint3 li = ctx.dispatchRaysIndex(), dims = ctx.dispatchRaysDimensions();
        const uint32_t k = li.y * dims.x + li.x;
        if (k >= kCollisionResultCount) return;
        HLSLCollisionResult r{};
        r.dist = kNoHit;
        switch (m_data.kind) {
            case kCollisionMoveCast:
                if (li.y == 0) r = moveCast(ctx, li.x, dims.x);
                break;
            case kCollisionGroundProbe:
                if (li.y < 2) r = vertical(ctx, m_head, li.y == 0, li.x, 0.0f);
                break;
            case kCollisionCapsuleSweep: r = sweep(ctx, li.x, li.y); break;
            case kCollisionCastThenProbe:
                if (li.y < 3) {
                    const float f = std::fmin(std::fmax(moveCast(ctx, 0, 1).dist, 0.0f), m_data.stepLength);
                    if (li.y == 2)
                        r = li.x == 0 ? record(m_dir, f) : r;
                    else
                        r = vertical(ctx, m_head + m_dir * f, li.y == 0, li.x, 0.0f);
                }
                break;
            default: break;
        }
        m_results.store(k, r);
    }

private:
    struct Hit {
        float t = kNoHit;      // from the origin
        float fromStart = 0;   // from where the ray started
        float back = 0;        // how far behind the origin it started
        Vec3 normal;           // by the triangle's winding
    };
    // The hit of a ray from `origin`. The ray starts a little behind it, so that a surface the
    // point lies on reads 0 instead of slipping past the ray's start.
    Hit traceHit(RayContext& ctx, const Vec3& origin, const Vec3& direction) const {
        Hit h;
        if (!m_tlas || !(length(direction) > 0)) return h;
        const float back =
            4e-6f * (1.0f + std::fmax(std::fabs(origin.x), std::fmax(std::fabs(origin.y), std::fabs(origin.z))));
        const Vec3 start = origin - direction * back;
        IntersectionPayload p{};
        softgpu::RayDesc d;
        std::memcpy(d.origin, &start, 12);
        std::memcpy(d.direction, &direction, 12);
        d.tMin = 0.0f;
        d.tMax = kNoHit;
        ctx.traceRay(m_tlas, softgpu::kRayFlagNone, 0xFF, kRayTypeIntersection, kHitGroupsPerGeometry,
                     kRayTypeIntersection, d, &p);
        if (p.hit) {
            h.t = std::fmax(p.t - back, 0.0f);
            h.fromStart = p.t;
            h.back = back;
            h.normal = Vec3(p.normal);
        }
        return h;
    }
    float trace(RayContext& ctx, const Vec3& origin, const Vec3& direction) const {
        return traceHit(ctx, origin, direction).t;
    }
    static HLSLCollisionResult record(const Vec3& dir, float dist) {
        HLSLCollisionResult r;
        std::memcpy(r.dir, &dir, 12);
        r.dist = dist;
        return r;
    }
    // Point i of 32 spread evenly over a disc of the body radius about `centre`.
    Vec3 discPoint(const Vec3& centre, uint32_t i) const {
        const float rho = m_data.radius * std::sqrt(float(i) / 31.0f);
        const float phi = float(i) * kGoldenAngle;
        return centre + m_a * (rho * std::cos(phi)) + m_b * (rho * std::sin(phi));
    }
    // The level of row `row` of the body's axis, head (0) to bottom (31).
    Vec3 level(uint32_t row) const { return m_head + (m_bottom - m_head) * (float(row) / 31.0f); }

    HLSLCollisionResult moveCast(RayContext& ctx, uint32_t launch, uint32_t launches) const {
        const int32_t n = int32_t(m_data.rayCount) > 0 ? int32_t(m_data.rayCount) : 1;
        float nearest = kNoHit;
        for (int32_t s = int32_t(launch); s < n; s += int32_t(launches)) {
            const float t = n > 1 ? float(s) / float(n - 1) : 0.0f;
            nearest = std::fmin(nearest, trace(ctx, m_head + (m_bottom - m_head) * t, m_dir));
        }
        return record(m_dir, nearest);
    }
    // A vertical ray from disc point i about `centre`, its distance shifted by `offset`
    // (no hit stays 1e27).
    HLSLCollisionResult vertical(RayContext& ctx, const Vec3& centre, bool upward, uint32_t i,
                                 float offset) const {
        const Vec3 d = upward ? m_up : m_up * -1.0f;
        const float t = trace(ctx, discPoint(centre, i), d);
        return record(d, t < kNoHit ? t + offset : kNoHit);
    }
    // A horizontal ray of the fan. What it hits reads as the surface's plane: the distance
    // to it straight across, over the ground, and that direction. All rays that meet one wall
    // then agree on how far it is and where it lies, however close the axis is to it; for
    // curved surfaces the plane is never farther than the surface.
    HLSLCollisionResult fan(RayContext& ctx, const Vec3& origin, const Vec3& d) const {
        const Hit h = traceHit(ctx, origin, d);
        if (!(h.t < kNoHit)) return record(d, kNoHit);
        const bool backFace = dot(h.normal, d) > 0;
        // A ray leaving a surface the point lies on says nothing of where that surface is
        // (the rays into it do).
        if (backFace && h.fromStart <= 2.0f * h.back) return record(d, kNoHit);
        const Vec3 facingNormal = backFace ? h.normal * -1.0f : h.normal;
        const Vec3 across = (facingNormal - m_up * dot(facingNormal, m_up)) * -1.0f;
        const float l = length(across);
        const float facing = -dot(facingNormal, d);
        if (!(l > 1e-4f) || !(facing > 0)) return record(d, h.t);
        return record(across * (1.0f / l), std::fmin(h.t, h.t * facing / l));
    }
    HLSLCollisionResult sweep(RayContext& ctx, uint32_t column, uint32_t row) const {
        if (row >= kCollisionSweepRows || column >= kCollisionSweepColumns) return record(m_dir, kNoHit);
        if (column < kCollisionFanColumns) {
            const float phi = kTwoPi * float(column) / float(kCollisionFanColumns);
            return fan(ctx, level(row), m_a * std::cos(phi) + m_b * std::sin(phi));
        }
        if (column == kCollisionFanColumns) return record(m_dir, trace(ctx, level(row), m_dir));
        const float m = m_data.headOffset;
        const Vec3 eye = m_head + m_dir * m_data.stepLength - m_up * m;
        return column == kCollisionFanColumns + 1 ? vertical(ctx, eye, true, row, -m)
                                                  : vertical(ctx, eye, false, row, m);
    }

    HLSLCollisionData m_data{};
    uint64_t m_tlas = 0;
    softgpu::RWStructuredBuffer<HLSLCollisionResult> m_results;
    Vec3 m_head, m_bottom, m_up, m_dir, m_a, m_b;
};

}  // namespace

void runCollisionSamplingTile(RayContext& ctx, const softgpu::LaunchTile& tile) {
    softgpu::runRayGenerationTile<CollisionSampling>(ctx, tile);
}

}  // namespace nebx::kernels
