// The GPU lights as the path tracer samples them: the records of s_lights (distant lights
// first), the light tree over the local ones and the emitting triangles of the mesh lights.
//
// Every shading point draws its light samples by one plan: without the tree each light once
// when there are at most 16, otherwise 16 lights picked uniformly with replacement; with the
// tree each distant light once and then the tree's sample count of local lights, each
// picked by walking the tree from its root towards the nodes whose lights could give the
// point most (their peak intensity over the squared distance to their bounds, cut by which way
// they emit and which side of the point's surface they lie on). A sample of
// light l then has the density c x p, p the density of the light's shape over solid angle
// and c the number of samples that land on l on average (1, 16 / n, or the tree's samples
// times the chance of reaching l's leaf); light sampling and the BRDF's own directions are
// combined by the power heuristic on those densities. Delta lights (points, spots, IES,
// direct light, a point-like sun) cannot be hit and count fully.
//
// Lights emit along the -Z axis of their frame (spot cones, rectangles, IES nadirs, direct
// light); a sun lights from its direction word; mesh lights emit on the side their triangles
// face, both with the double-sided flag.
//
// Portals (rectangles and meshes with the portal flag) are not lights of the plan: they stand
// in the openings through which the environment lights an interior, and a point on their
// emitting side draws one more sample of the environment through them (see PortalView).
#pragma once

#include <cstdint>

#include "Data/environment_importance_map.h"
#include "Data/path_tracing_brdf.h"
#include "Data/path_tracing_math.h"
#include "Data/path_tracing_shadow.h"
#include "Data/records/frame_constants.h"
#include "Data/records/light_tree.h"
#include "Data/records/lights.h"
#include "Data/records/per_frame.h"
#include "Data/texture_sampling.h"
#include "platform/softgpu/bindings.h"

namespace nebx::kernels {

// At most this many samples of the plan without the tree.
inline constexpr uint32_t kLightSamplesWithoutTree = 16;

// What the closest hit reports of light geometry: not light geometry, or light geometry
// without a record (it renders black).
inline constexpr int32_t kNotLightGeometry = -1;
inline constexpr int32_t kLightWithoutRecord = -2;

// At most this many portal pieces are sampled: a rectangle is one, a mesh portal one a
// triangle. A portal that does not fit lets the environment through as before, unsampled.
inline constexpr uint32_t kMostPortalPieces = 64;

// One sample of a light seen from a shading point.
struct LightSample {
    Vec3 wi;             // towards the light, unit
    float distance = 0;  // to the sampled point; 1e27 for distant lights
    Vec3 radiance;       // arriving along wi; a delta light's irradiance at normal incidence
    float pdf = 0;       // over solid angle; 0 for a delta light
};

// A flat piece of a portal: a parallelogram (a rectangle portal) or a triangle (one of a
// mesh portal's) from `corner` along its two edges, lighting the side `inward` points to.
struct PortalPiece {
    Vec3 corner, edge1, edge2, inward;
    float area = 0;
    bool parallelogram = false;
};

class PortalView;

class GpuLightSet {
public:
    GpuLightSet() = default;
    GpuLightSet(const softgpu::Bindings& g, const FrameConstants& options, const HLSLPerFrameData& frame);

    // Light sampling runs: the lights switch is on and there are records.
    bool active() const { return m_count > 0; }
    // The lights sampled: the records, or none with the lights switch off.
    uint32_t count() const { return m_count; }
    uint32_t distantCount() const { return m_distant; }
    // The tree's samples per shading point; 0 without the tree.
    uint32_t treeSamples() const { return m_treeSamples; }
    // A record whether or not it is sampled (light geometry shows its record either way).
    const HLSLLightData* record(uint32_t i) const {
        return i < m_recordCount ? m_records.pointer(i) : nullptr;
    }
    // Distant lights that a ray leaving the scene can meet: a sun with a disc, a dome.
    bool anyEscapeLight() const { return m_escapeLights; }
    // Light instances take ray kinds away from their masks; without lights every instance
    // takes all, and the forward rays trace with the full mask, which traces measurably faster.
    bool masksRayKinds() const { return m_recordCount > 0; }

    // A local light picked by the tree for point p of shading normal `normal` (zero: no side)
    // with one uniform; its chance in `chance`. -1 without a local light.
    int32_t pickFromTree(const Vec3& p, const Vec3& normal, float u, float& chance) const;
    // The average number of the point's samples that land on light i (c above), for the same
    // point and normal as the samples were drawn for.
    float sampleFactor(uint32_t i, const Vec3& p, const Vec3& normal) const;

    // Samples light i from point p with two uniforms; false when it gives no light there.
    bool sample(const HLSLLightData& r, const Vec3& p, float u1, float u2, LightSample& s) const;

    // The radiance that light geometry of record r sends back along a ray of direction dir
    // that hit it at distance t (hit data of the triangle for mesh lights), and the density
    // with which sampling that light from the ray's origin gives the direction.
    // A textured light's hit reads its texture at the hit: a rectangle's by where the ray
    // met its face, a mesh's by the hit's UVs (uv).
    Vec3 hitRadiance(const HLSLLightData& r, const Vec3& origin, const Vec3& dir, float t,
                     const Vec3& geometricNormal, float triangleArea, const float uv[2], float& pdf) const;
    // Whether a ray passes light geometry of record r at point q: where a textured
    // rectangle's texture has no coverage (the corners of a disc's square).
    bool passesThrough(const HLSLLightData& r, const Vec3& q) const;
    // Whether a ray along dir meets a portal of record r, at a hit of geometric normal ng, from
    // the side it lights: the ray leaves through its opening.
    static bool leavesThroughPortal(const HLSLLightData& r, const Vec3& dir, const Vec3& ng);
    // What escapedRadiance does with the lights that cast shadows: as with the others, or
    // (for a ray that went on through refractions from a bounce that sampled the lights)
    // counted whole, or left out.
    enum class Shadowing : uint8_t { kAsTheOthers, kWhole, kLeftOut };
    // The radiance of the distant lights a ray leaving the scene meets, each weighted
    // against its sampling unless the ray was a delta sample (bsdfPdf then unused).
    Vec3 escapedRadiance(const Vec3& origin, const Vec3& dir, bool weighted, float bsdfPdf,
                         Shadowing shadowing = Shadowing::kAsTheOthers) const;
    // The radiance of the visible suns' discs a camera ray leaving the scene meets: the sky it
    // sees is the environment's, and of the lights only these discs lie in it.
    Vec3 sunDiscRadiance(const Vec3& dir) const;

    // The portals' pieces, whether or not the lights switch is on: a portal's light is the
    // environment's.
    bool anyPortal() const { return m_portalPieces > 0; }
    uint32_t portalPieceCount() const { return m_portalPieces; }
    const PortalPiece& portalPiece(uint32_t k) const { return m_portal[k]; }

private:
    float treeChance(int32_t leaf, const Vec3& p, const Vec3& normal) const;
    // The share of the first child of an inner node seen from p of unit (or zero) normal n.
    // Inlined into both walks, which then test once a walk whether the point has a side.
    [[gnu::always_inline]] inline float firstChildShare(int32_t first, const Vec3& p, const Vec3& n) const;
    // A point-like light sampled from p: from its centre, or where it has a shadow shape (the
    // soft-shadows flag) towards a point of the shape drawn with the two uniforms.
    bool samplePoint(const HLSLLightData& r, const Vec3& p, float u1, float u2, LightSample& s) const;
    float spotFactor(const HLSLLightData& r, const Vec3& local, float dist) const;
    float maxLightFactor(const HLSLLightData& r, const Vec3& local, float dist) const;
    float iesFactor(const HLSLLightData& r, const Vec3& local) const;
    // A textured rectangle's texel at (u, v) of its face (rgb, coverage in w).
    softgpu::float4 rectTexel(const HLSLLightData& r, float u, float v) const;
    // Its importance map, not valid when it has none.
    ImportanceMap rectMap(const HLSLLightData& r) const;

    softgpu::StructuredBuffer<HLSLLightData> m_records;
    softgpu::StructuredBuffer<HLSLLightTreeNode> m_tree;
    softgpu::StructuredBuffer<HLSLTriangleLight> m_triangles;
    SceneTextures m_textures;
    const softgpu::Bindings* m_bindings = nullptr;
    uint32_t m_recordCount = 0, m_count = 0, m_distant = 0, m_treeSamples = 0;
    bool m_escapeLights = false;
    // Gathers the portals' pieces from the records.
    void gatherPortals();
    PortalPiece m_portal[kMostPortalPieces];
    uint32_t m_portalPieces = 0;
};

// The portals as one shading point sees them: the pieces whose emitting side it lies on, each
// drawn with a chance by how much of the point's sky it may show (its solid angle, estimated
// from its centre, and how high above the point's horizon that lies). A direction through
// them has the density of the pieces it crosses, each over the solid angle of its area
// times its chance; the environment's radiance along it is what the sample brings. The view is
// a function of the point and its normal alone, so that the bounce ray that leaves the point
// the same way finds the same density.
class PortalView {
public:
    PortalView(const GpuLightSet& lights, const Vec3& p, const Vec3& normal);
    // Some portal faces the point.
    bool any() const { return m_total > 0; }
    // A direction towards a point of a piece picked with `pick`, from two uniforms, and its
    // density over solid angle; false when it gives none.
    bool sample(float pick, float u1, float u2, Vec3& wi, float& pdf) const;
    // The density with which sample gives direction dir (unit).
    float pdf(const Vec3& dir) const { return densityPast(dir, kMostPortalPieces); }

private:
    // The density over the pieces that dir crosses, but for piece `skip`.
    float densityPast(const Vec3& dir, uint32_t skip) const;

    const GpuLightSet* m_lights;
    Vec3 m_p;
    float m_weight[kMostPortalPieces];
    float m_total = 0;
};

}  // namespace nebx::kernels
