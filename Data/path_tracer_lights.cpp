#include "Data/path_tracer_lights.h"

#include <algorithm>
#include <cmath>

#include "Data/path_tracer.h"
#include "Data/records/registers.h"

namespace nebx::kernels {

namespace {

constexpr float kDistant = 1e27f;

Vec3 column(const float* m, int c) { return {m[3 * c], m[3 * c + 1], m[3 * c + 2]}; }

float smooth(float t) {
    t = clamp01(t);
    return t * t * (3.0f - 2.0f * t);
}

// A direction in the cone of cosine cosMax around axis (unit), from two uniforms; oneMinusCos
// is 1 - cosMax computed without cancellation.
Vec3 sampleCone(const Vec3& axis, float oneMinusCos, float u1, float u2) {
    const float cosT = 1.0f - u1 * oneMinusCos;
    const float sinT = std::sqrt(maxf(0.0f, 1.0f - cosT * cosT));
    const float phi = 2.0f * kPi * u2;
    const Frame f(axis);
    return normalize(f.toWorld({sinT * std::cos(phi), sinT * std::sin(phi), cosT}));
}

// The directional lobe of a rectangle light: power-preserving against the cosine emitter of
// the same radiance.
float rectangleLobe(const RectangleLightParams& p, float cosEmit) {
    const float e = minf(p.lobeExponent, 1e4f);
    if (!(e > 0)) return 1.0f;
    return 0.5f * (e + 2.0f) * std::pow(maxf(cosEmit, 0.0f), e);
}

// The cone of a sphere of radius R at distance d: 1 - cos of its half angle.
float sphereOneMinusCos(float d2, float R) {
    const float sin2 = R * R / d2;
    return sin2 / (1.0f + std::sqrt(maxf(0.0f, 1.0f - sin2)));
}

// Attenuation of the 3ds Max lights with distance: decay type (none, inverse, inverse
// square) from the decay start, then the near and far ranges.
float maxDistanceFactor(const HLSLLightData& r, float dist) {
    const MaxLightParams& m = r.maxLight;
    float f = 1;
    const uint32_t decay = kMaxDecayType.get(r.flags);
    if (decay != 0) {
        const float start = m.decayStart > 0 ? m.decayStart : 1.0f;
        if (dist > start) f = decay == 1 ? start / dist : (start * start) / (dist * dist);
    }
    if (r.has(kMaxFlagNearAttenuation)) {
        const float k = m.nearScale;
        f *= k > 0 ? clamp01((dist - m.nearStart) * k) : (dist >= m.nearStart ? 1.0f : 0.0f);
    }
    if (r.has(kMaxFlagFarAttenuation)) {
        const float k = m.farScale;
        f *= k > 0 ? clamp01((m.farEnd - dist) * k) : (dist <= m.farEnd ? 1.0f : 0.0f);
    }
    return f;
}

// The fall-off of a point or spot light over the distance, by its decay exponent.
float distanceFalloff(const HLSLLightData& r, float decay, float dist) {
    if (r.has(kLightFlagNoDecay)) return 1.0f;
    return decay == 2.0f ? 1.0f / (dist * dist) : std::pow(dist, -decay);
}

// A textured rectangle: one with a baked texture.
bool texturedRect(const HLSLLightData& r) { return r.has(kLightFlagTextured) && r.textureIndex >= 0; }

// 1 - the cosine of the sun's angular radius, exact where the record gives it: the float
// cosine of a small sun rounds to 1.
float sunOneMinusCos(const HLSLLightData& r) {
    return r.sun.coneScale > 0 ? 1.0f / r.sun.coneScale : maxf(0.0f, 1.0f - r.sun.cosRadius);
}

// A visible sun of some size whose disc the direction falls in.
bool inSunDisc(const HLSLLightData& r, const Vec3& dir) {
    const float c = r.sun.cosRadius;
    return !r.has(kLightFlagInvisible) && c < 0.999999f && !(dot(dir, normalize(Vec3(r.sun.direction))) < c);
}

// Where point q lies on a rectangle's face, as the unit rectangle's UVs run: (0, 0) at the
// corner -X -Y, (1, 1) at +X +Y.
void rectUV(const HLSLLightData& r, const Vec3& q, float& u, float& v) {
    const Vec3 local = transformPoint(r.inverseFrame, r.inverseTranslation, q);
    const float hu = r.rect.halfWidth, hv = r.rect.halfHeight;
    u = hu > 0 ? clamp01(0.5f + 0.5f * local.x / hu) : 0.5f;
    v = hv > 0 ? clamp01(0.5f + 0.5f * local.y / hv) : 0.5f;
}

// The light tree walk's normal as the orientation bound takes it: unit, or zero for no side.
Vec3 walkNormal(const Vec3& n) {
    const float nn = dot(n, n);
    return nn > 0 && std::isfinite(nn) ? n * (1.0f / std::sqrt(nn)) : Vec3{};
}

// The floor of the squared distance to a group's box by which the walk weighs it (see
// firstChildShare): a sixth of the half-diagonal.
template <class T>
T reachFloor(float diagonal2) {
    return std::max(T(diagonal2) * T(1.0 / 144.0), T(1e-8));
}

// The squared distance from p to a node's box in doubles, for the float range's ends.
double wideReachSquared(const HLSLLightTreeNode& n, const Vec3& p) {
    float half[3];
    lightTreeHalfExtents(n, half);
    const double d[3] = {std::fabs(double(p.x) - n.centre[0]), std::fabs(double(p.y) - n.centre[1]),
                         std::fabs(double(p.z) - n.centre[2])};
    double box2 = 0;
    for (int a = 0; a < 3; ++a) {
        const double out = std::max(0.0, d[a] - half[a]);
        box2 += out * out;
    }
    return std::max(box2, reachFloor<double>(n.diagonal2));
}

}  // namespace

softgpu::float4 GpuLightSet::rectTexel(const HLSLLightData& r, float u, float v) const {
    // Clamped half a texel inside the face: the texture does not wrap around its edges.
    uint32_t w = 0, h = 0;
    if (!m_textures.dimensions(r.textureIndex, w, h) || w == 0 || h == 0) return {1, 1, 1, 1};
    const float eu = 0.5f / float(w), ev = 0.5f / float(h);
    return m_textures.sample(r.textureIndex, minf(maxf(u, eu), 1.0f - eu), minf(maxf(v, ev), 1.0f - ev));
}

ImportanceMap GpuLightSet::rectMap(const HLSLLightData& r) const {
    if (!m_bindings || r.importanceMap < 0 || r.textureResolution <= 0) return {};
    const softgpu::Texture2D t =
        m_bindings->texture2D(kRegTextures.index, kSceneRegisterSpace, uint32_t(r.importanceMap));
    if (!t.valid() || t.format() != softgpu::Format::R32Float) return {};
    return ImportanceMap(t.level(0), uint32_t(r.textureResolution), uint32_t(r.textureResolution));
}

bool GpuLightSet::passesThrough(const HLSLLightData& r, const Vec3& q) const {
    if (r.type() != kLightRectangle || !texturedRect(r)) return false;
    float u, v;
    rectUV(r, q, u, v);
    return rectTexel(r, u, v).w < 0.5f;
}

bool GpuLightSet::leavesThroughPortal(const HLSLLightData& r, const Vec3& dir, const Vec3& ng) {
    // As hitRadiance sees their emitting sides: a rectangle's -Z, a mesh triangle's face.
    return r.type() == kLightRectangle ? dot(dir, column(r.frame, 2)) > 0 : dot(dir, ng) < 0;
}

GpuLightSet::GpuLightSet(const softgpu::Bindings& g, const FrameConstants& options,
                         const HLSLPerFrameData& frame)
    : m_records(g.structured<HLSLLightData>(kRegLights.index)),
      m_tree(g.structured<HLSLLightTreeNode>(kRegLightTree.index)),
      m_triangles(g.structured<HLSLTriangleLight>(kRegTriangleLights.index)),
      m_textures(g),
      m_bindings(&g) {
    m_recordCount = frame.lightCount > 0 ? std::min(uint32_t(frame.lightCount), m_records.size()) : 0u;
    m_distant = frame.distantLightCount > 0 ? std::min(uint32_t(frame.distantLightCount), m_recordCount) : 0u;
    m_count = options.enableLights != 0 ? m_recordCount : 0u;
    if (options.enableLightTree != 0 && m_tree.size() > 0 && m_count > m_distant)
        m_treeSamples = uint32_t(std::max(options.lightTreeNumSamples, 1));
    for (uint32_t i = 0; i < m_distant; ++i) {
        const HLSLLightData& r = *m_records.pointer(i);
        const bool disc = r.type() == kLightSun && !r.has(kLightFlagInvisible) && r.sun.cosRadius < 0.999999f;
        if (disc || r.type() == kLightDome) m_escapeLights = true;
    }
    if (frame.portalCount > 0) gatherPortals();
}

// ---- Portals

void GpuLightSet::gatherPortals() {
    auto add = [&](const Vec3& corner, const Vec3& e1, const Vec3& e2, const Vec3& inward,
                   bool parallelogram) {
        const float area = length(cross(e1, e2)) * (parallelogram ? 1.0f : 0.5f);
        if (!(area > 0) || !std::isfinite(area) || !(dot(inward, inward) > 0)) return;
        m_portal[m_portalPieces++] = {corner, e1, e2, normalize(inward), area, parallelogram};
    };
    for (uint32_t i = m_distant; i < m_recordCount; ++i) {
        const HLSLLightData& r = *m_records.pointer(i);
        if (!r.has(kLightFlagPortal)) [[likely]]
            continue;
        if (r.type() == kLightRectangle) {
            if (m_portalPieces == kMostPortalPieces) return;
            // Its face spans the frame's X and Y; it lights the side its -Z points to.
            const Vec3 x = column(r.frame, 0) * (2.0f * r.rect.halfWidth),
                       y = column(r.frame, 1) * (2.0f * r.rect.halfHeight);
            add(Vec3(r.position) - (x + y) * 0.5f, x, y, -column(r.frame, 2), true);
        } else if (r.type() == kLightMesh) {
            const int32_t first = r.mesh.firstTriangle, n = r.mesh.triangleCount;
            if (first < 0 || n <= 0 || uint32_t(n) > kMostPortalPieces - m_portalPieces) continue;
            // Each triangle lights the side it faces.
            for (int32_t k = 0; k < n; ++k) {
                const HLSLTriangleLight* t = m_triangles.pointer(uint32_t(first + k));
                if (!t) break;
                const Vec3 e1(t->edge1), e2(t->edge2);
                add(Vec3(t->v0), e1, e2, cross(e1, e2), false);
            }
        }
    }
}

namespace {

// The distance along dir (unit) from p to where it crosses a portal piece from its lit side,
// 0 where it does not.
float portalCrossing(const PortalPiece& q, const Vec3& p, const Vec3& dir) {
    if (!(dot(dir, q.inward) < 0)) return 0;
    const Vec3 pv = cross(dir, q.edge2);
    const float det = dot(q.edge1, pv);
    if (det == 0) return 0;
    const float inv = 1.0f / det;
    const Vec3 tv = p - q.corner;
    const float a = dot(tv, pv) * inv;
    if (!(a >= 0 && a <= 1)) return 0;
    const Vec3 qv = cross(tv, q.edge1);
    const float b = dot(dir, qv) * inv;
    if (!(b >= 0 && (q.parallelogram ? b <= 1 : a + b <= 1))) return 0;
    const float t = dot(q.edge2, qv) * inv;
    return t > 0 ? t : 0;
}

}  // namespace

PortalView::PortalView(const GpuLightSet& lights, const Vec3& p, const Vec3& normal)
    : m_lights(&lights), m_p(p) {
    const uint32_t n = lights.portalPieceCount();
    for (uint32_t k = 0; k < n; ++k) {
        const PortalPiece& q = lights.portalPiece(k);
        const Vec3 centre = q.corner + (q.edge1 + q.edge2) * (q.parallelogram ? 0.5f : 1.0f / 3.0f);
        const Vec3 away = p - centre;
        const float side = dot(away, q.inward), d2 = dot(away, away);
        float w = 0;
        if (side > 0 && d2 > 0) {
            // The solid angle it shows, near or far, times a share by how high its centre
            // stands above the point's horizon: a piece below it still gets a tenth.
            const float d = std::sqrt(d2), up = -dot(away, normal) / d;
            w = q.area * (side / d) / (d2 + q.area) * (0.1f + maxf(up, 0.0f));
            if (!std::isfinite(w)) w = 0;
        }
        m_weight[k] = w;
        m_total += w;
    }
    if (!std::isfinite(m_total)) m_total = 0;
}

bool PortalView::sample(float pick, float u1, float u2, Vec3& wi, float& pdf) const {
    if (!(m_total > 0)) return false;
    const uint32_t n = m_lights->portalPieceCount();
    const float target = pick * m_total;
    uint32_t k = 0, last = 0;
    float sum = 0;
    for (; k < n; ++k) {
        if (!(m_weight[k] > 0)) continue;
        last = k;
        sum += m_weight[k];
        if (target < sum) break;
    }
    k = std::min(k, last);  // past the sum's rounding: its last piece
    const PortalPiece& q = m_lights->portalPiece(k);
    float a = u1, b = u2;
    if (!q.parallelogram) {
        const Vec3 bary = sampleUniformTriangle(u1, u2);
        a = bary.x, b = bary.y;
    }
    const Vec3 to = q.corner + q.edge1 * a + q.edge2 * b - m_p;
    const float dist = length(to);
    if (!(dist > 0)) return false;
    wi = to / dist;
    const float cosPortal = -dot(wi, q.inward);
    if (!(cosPortal > 0)) return false;
    pdf = m_weight[k] / m_total * dist * dist / (cosPortal * q.area) + densityPast(wi, k);
    return pdf > 0 && std::isfinite(pdf);
}

float PortalView::densityPast(const Vec3& dir, uint32_t skip) const {
    if (!(m_total > 0)) return 0;
    const uint32_t n = m_lights->portalPieceCount();
    float density = 0;
    for (uint32_t k = 0; k < n; ++k) {
        if (k == skip || !(m_weight[k] > 0)) continue;
        const PortalPiece& q = m_lights->portalPiece(k);
        const float t = portalCrossing(q, m_p, dir);
        if (t > 0) density += m_weight[k] * t * t / (-dot(dir, q.inward) * q.area);
    }
    return density / m_total;
}

// ---- The light tree

float GpuLightSet::firstChildShare(int32_t first, const Vec3& p, const Vec3& n) const {
    const HLSLLightTreeNode* a = m_tree.pointer(uint32_t(first));
    const HLSLLightTreeNode* b = m_tree.pointer(uint32_t(first + 1));
    if (!a || !b) return 0.5f;
    // What a child's lights can give at most at p: their peak intensity over the squared
    // distance to their box, so that a child with a light near p is not starved by its far
    // centre. Close to the box or within it that bound grows without end however far its
    // lights are (lamps hung through a room hold the room in their box): there the distance
    // counts as at least a sixth of the half-diagonal, so that a lamp beside such a group is
    // not starved by it. Where they face and where p's surface faces scale that (see
    // lightTreeOrientationFactor): a group that cannot reach p gets the even share only.
    const float pp[3] = {p.x, p.y, p.z}, nn[3] = {n.x, n.y, n.z};
    float factor[2], box2[2];
    lightTreeChildBounds(*a, *b, pp, nn, factor, box2);
    const float pa = maxf(a->intensity, 0.0f) * factor[0], pb = maxf(b->intensity, 0.0f) * factor[1];
    if (!(pa + pb > 0)) return 0.5f;
    // Floats hold the weights of any scene of sensible size; one at the float range's ends
    // (lights or points past 1e19 m, weights past 1e30) is weighed again in doubles.
    const float wa = pa * maxf(box2[1], reachFloor<float>(b->diagonal2));
    const float wb = pb * maxf(box2[0], reachFloor<float>(a->diagonal2));
    const float sum = wa + wb;
    float near;
    if (sum > 1e-30f && sum < 1e30f) [[likely]] {
        near = wa / sum;
    } else {
        const double da = double(pa) * wideReachSquared(*b, p), db = double(pb) * wideReachSquared(*a, p);
        const double wide = da / (da + db);
        if (!std::isfinite(wide)) return 0.5f;
        near = float(wide);
    }
    // A sliver of an even share keeps a light whose bound misleads (an IES profile's peak above
    // its record) within reach; more would cost the light that dominates a point a sample in
    // every few hundred, which the other lights' weights make up as noise.
    constexpr float kEven = 0.002f;
    return 0.5f * kEven + (1.0f - kEven) * near;
}

int32_t GpuLightSet::pickFromTree(const Vec3& p, const Vec3& normal, float u, float& chance) const {
    chance = 1;
    const Vec3 side = walkNormal(normal);
    uint32_t n = 0;
    // Coincident lights split one off at a time, so the tree can be as deep as it has nodes: a
    // fixed depth would never reach the deepest lights. The node count still ends a walk that a
    // damaged table would send round in circles.
    for (uint32_t depth = 0; depth < m_tree.size(); ++depth) {
        const HLSLLightTreeNode* node = m_tree.pointer(n);
        if (!node) return -1;
        if (node->childOrLight >= 0) return uint32_t(node->childOrLight) < m_count ? node->childOrLight : -1;
        const int32_t first = ~node->childOrLight;
        const float s = firstChildShare(first, p, side);
        if (u < s) {
            u = u / s;
            chance *= s;
            n = uint32_t(first);
        } else {
            u = (u - s) / (1.0f - s);
            chance *= 1.0f - s;
            n = uint32_t(first + 1);
        }
        u = minf(maxf(u, 0.0f), 0.99999994f);
    }
    return -1;
}

float GpuLightSet::treeChance(int32_t leaf, const Vec3& p, const Vec3& normal) const {
    if (leaf < 0 || uint32_t(leaf) >= m_tree.size()) return 0;
    float chance = 1;
    const Vec3 side = walkNormal(normal);
    int32_t n = leaf;
    for (uint32_t depth = 0; depth < m_tree.size(); ++depth) {  // as deep as the walk down goes
        const int32_t parent = m_tree.pointer(uint32_t(n))->parent;
        if (parent < 0) return chance;
        const HLSLLightTreeNode* up = m_tree.pointer(uint32_t(parent));
        if (!up || up->childOrLight >= 0) return 0;
        const int32_t first = ~up->childOrLight;
        const float s = firstChildShare(first, p, side);
        chance *= n == first ? s : 1.0f - s;
        n = parent;
    }
    return 0;
}

float GpuLightSet::sampleFactor(uint32_t i, const Vec3& p, const Vec3& normal) const {
    if (i >= m_count) return 0;
    if (m_treeSamples > 0) {
        if (i < m_distant) return 1;
        return float(m_treeSamples) * treeChance(m_records.pointer(i)->treeLeaf, p, normal);
    }
    return m_count <= kLightSamplesWithoutTree ? 1.0f : float(kLightSamplesWithoutTree) / float(m_count);
}

// ---- Point-like lights: the share of their intensity towards a local direction

float GpuLightSet::spotFactor(const HLSLLightData& r, const Vec3& d, float dist) const {
    const SpotLightParams& s = r.spot;
    const float cosT = -d.z;
    const float k = s.edgeScale;
    float f;
    if (r.has(kSpotFlagSmoothFalloff)) {
        f = k > 0 ? smooth((cosT - s.edge) * k) : (cosT >= s.edge ? 1.0f : 0.0f);
    } else {
        const float theta = std::acos(maxf(-1.0f, minf(1.0f, cosT)));
        f = k > 0 ? clamp01((s.edge - theta) * k) : (theta <= s.edge ? 1.0f : 0.0f);
    }
    if (f <= 0) return 0;
    if (s.dropOff > 0) f *= std::pow(maxf(cosT, 0.0f), s.dropOff);
    return f * distanceFalloff(r, s.decay, dist);
}

float GpuLightSet::maxLightFactor(const HLSLLightData& r, const Vec3& local, float dist) const {
    const MaxLightParams& p = r.maxLight;
    const uint32_t type = r.type();
    const uint32_t shape = kMaxShapeType.get(r.flags);
    const bool rect = shape == 1 || shape == 2;
    const bool overshoot = r.has(kMaxFlagOvershoot);
    float f = 1;
    if (type == kLightMaxSpot && !overshoot) {
        const Vec3 d = normalize(local);
        if (d.z >= 0) return 0;
        if (rect) {
            const float x = std::fabs(d.x / -d.z * p.scaleX), y = std::fabs(d.y / -d.z * p.scaleY);
            const float m = maxf(x, y), hot = p.hotspotShare;
            if (m > 1) return 0;
            f = hot < 1 ? smooth((1.0f - m) / (1.0f - hot)) : 1.0f;
        } else {
            const float cosT = -d.z, cosH = p.falloff, k = p.falloffScale;
            if (cosT < cosH) return 0;
            f = k != 0 ? smooth((cosT - cosH) * -k) : 1.0f;
        }
    } else if (type == kLightMaxDirect && !overshoot) {
        const float x = std::fabs(local.x * p.scaleX), y = std::fabs(local.y * p.scaleY);
        const float m = rect ? maxf(x, y) : std::sqrt(x * x + y * y), hot = p.hotspotShare;
        if (m > 1) return 0;
        f = hot < 1 ? smooth((1.0f - m) / (1.0f - hot)) : 1.0f;
    }
    if (type == kLightMaxDirect && kMaxDecayType.get(r.flags) == 0) return f;
    return f * maxDistanceFactor(r, dist);
}

float GpuLightSet::iesFactor(const HLSLLightData& r, const Vec3& d) const {
    const int32_t texture = r.ies.profileTexture;
    if (texture < 0) return 1;
    // Columns run from the nadir (-Z) to the zenith, rows around Z from +X towards +Y; the
    // texels hold intensity over pi.
    const float theta = std::acos(maxf(-1.0f, minf(1.0f, -d.z)));
    float phi = std::atan2(d.y, d.x);
    if (phi < 0) phi += 2.0f * kPi;
    // The angle runs over the texture once: no filtering across its two ends.
    uint32_t columns = 0, rows = 0;
    m_textures.dimensions(texture, columns, rows);
    const float edge = columns > 0 ? 0.5f / float(columns) : 0.0f;
    const float u = minf(maxf(theta * kInvPi, edge), 1.0f - edge), v = phi * (0.5f * kInvPi);
    const softgpu::float4 c = m_textures.sample(texture, u, v);
    return kPi * maxf(c.x, 0.0f);
}

namespace {

// Below this a shadow shape's size counts as none.
constexpr float kNoSize = 1e-12f;

// A uniform split into two of 12 bits each, for the shapes that need three.
void splitUniform(float u, float& coarse, float& fine) {
    const float s = u * 4096.0f, whole = std::floor(s);
    coarse = whole * (1.0f / 4096.0f);
    fine = minf(s - whole, 0.99999994f);
}

// A round shape of radii e along the light's axes, as a round emitter is seen from the point
// at `toward` (from its centre, in those axes): the disc through its centre across that
// direction in the unit sphere's space, drawn uniformly, so that its outline is the shape's.
// A radius of no size makes it a flat ellipse of the other two.
Vec3 roundShapePoint(const float e[3], const Vec3& toward, float u1, float u2) {
    float x, y;
    sampleDisk(u1, u2, x, y);
    for (int k = 0; k < 3; ++k)
        if (!(std::fabs(e[k]) > kNoSize)) {
            Vec3 c{};
            c[(k + 1) % 3] = x * e[(k + 1) % 3];
            c[(k + 2) % 3] = y * e[(k + 2) % 3];
            return c;
        }
    Vec3 w{toward.x / e[0], toward.y / e[1], toward.z / e[2]};
    const float w2 = dot(w, w);
    w = w2 > 0 && std::isfinite(w2) ? w * (1.0f / std::sqrt(w2)) : Vec3{0, 0, 1};
    const Frame f(w);
    const Vec3 d = f.t * x + f.b * y;
    return {d.x * e[0], d.y * e[1], d.z * e[2]};
}

// A point on the surface of the box of half sizes h, its faces drawn by their shares of its
// area: shareXY the two across Z, shareXZ the two across Y, the rest the two across X.
Vec3 boxShapePoint(const float h[3], float shareXY, float shareXZ, float u1, float u2) {
    int across = 0;
    float u = u1;
    if (u < shareXY) {
        across = 2;
        u /= shareXY;
    } else if (u < shareXY + shareXZ) {
        across = 1;
        u = (u - shareXY) / shareXZ;
    } else {
        u = (u - shareXY - shareXZ) / maxf(1.0f - shareXY - shareXZ, 1e-30f);
    }
    u = minf(maxf(u, 0.0f), 0.99999994f);
    // The face's side, then where on it.
    const bool low = u < 0.5f;
    u = low ? 2.0f * u : 2.0f * u - 1.0f;
    Vec3 c;
    c[across] = low ? -h[across] : h[across];
    c[(across + 1) % 3] = (2.0f * u - 1.0f) * h[(across + 1) % 3];
    c[(across + 2) % 3] = (2.0f * u2 - 1.0f) * h[(across + 2) % 3];
    return c;
}

// The box's faces' shares of its area from its half sizes.
Vec3 boxShapePoint(const float h[3], float u1, float u2) {
    const float xy = h[0] * h[1], xz = h[0] * h[2], yz = h[1] * h[2], sum = xy + xz + yz;
    if (!(sum > 0) || !std::isfinite(sum)) return boxShapePoint(h, 1.0f / 3, 1.0f / 3, u1, u2);
    return boxShapePoint(h, xy / sum, xz / sum, u1, u2);
}

// An IES light's luminous opening (kIesShapeKind): 0 a rectangle of its two sizes, 1 an
// ellipse and 2 an ellipsoid of their radii, 3 a cylinder of its radii and its length along
// the axis kIesShapeAxis names (0 Z, 1 X, 2 Y), 4 a cuboid of its half sizes.
bool iesShapePoint(const HLSLLightData& r, const Vec3& toward, float u1, float u2, Vec3& c) {
    const float* x = r.ies.extents;
    const float e[3] = {std::fabs(x[0]), std::fabs(x[1]), std::fabs(x[2])};
    switch (kIesShapeKind.get(r.flags)) {
        case 0: {
            const float h[3] = {0.5f * e[0], 0.5f * e[1], 0.5f * e[2]};
            c = boxShapePoint(h, u1, u2);
            return true;
        }
        case 1:
        case 2:
            c = roundShapePoint(e, toward, u1, u2);
            return true;
        case 3: {
            const uint32_t axis = kIesShapeAxis.get(r.flags);
            const int along = axis == 0 ? 2 : axis == 1 ? 0 : 1;
            float t, v;
            splitUniform(u1, t, v);
            float dx, dy;
            sampleDisk(v, u2, dx, dy);
            c[along] = (t - 0.5f) * e[along];
            c[(along + 1) % 3] = dx * e[(along + 1) % 3];
            c[(along + 2) % 3] = dy * e[(along + 2) % 3];
            return true;
        }
        case 4:
            c = boxShapePoint(e, u1, u2);
            return true;
        default:
            return false;
    }
}

// A point of the shadow shape of light r drawn for shading point p, in the world; false for a
// light without one.
bool shadowShapePoint(const HLSLLightData& r, const Vec3& p, float u1, float u2, Vec3& q) {
    // The shape stands along the frame's axes, its sizes in scene units whatever the frame's
    // scale.
    Vec3 axes[3];
    for (int a = 0; a < 3; ++a) {
        const Vec3 c = column(r.frame, a);
        const float c2 = dot(c, c);
        if (!(c2 > 0) || !std::isfinite(c2)) return false;
        axes[a] = c * (1.0f / std::sqrt(c2));
    }
    const Vec3 pos(r.position), away = p - pos;
    const Vec3 toward{dot(away, axes[0]), dot(away, axes[1]), dot(away, axes[2])};
    Vec3 c;
    switch (r.type()) {
        case kLightOmni:
        case kLightSpot: {
            const float R = std::fabs(r.point.shadowRadius), e[3] = {R, R, R};
            c = roundShapePoint(e, toward, u1, u2);
            break;
        }
        case kLightMaxOmni:
        case kLightMaxSpot: {
            const MaxLightParams& m = r.maxLight;
            const float h[3] = {std::fabs(m.shadowRadius[0]), std::fabs(m.shadowRadius[1]),
                                std::fabs(m.shadowRadius[2])};
            if (r.has(kMaxFlagSphereShadow)) {
                const float e[3] = {h[0], h[0], h[0]};
                c = roundShapePoint(e, toward, u1, u2);
            } else {
                c = boxShapePoint(h, m.shadowShareXY, m.shadowShareXZ, u1, u2);
            }
            break;
        }
        case kLightIes:
            if (!iesShapePoint(r, toward, u1, u2, c)) return false;
            break;
        default:
            return false;
    }
    q = pos + axes[0] * c.x + axes[1] * c.y + axes[2] * c.z;
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

}  // namespace

bool GpuLightSet::samplePoint(const HLSLLightData& r, const Vec3& p, float u1, float u2,
                              LightSample& s) const {
    const Vec3 pos(r.position);
    Vec3 toLight = pos - p;
    float dist = length(toLight);
    if (!(dist > 0)) return false;
    s.wi = toLight / dist;
    s.distance = dist;
    s.pdf = 0;
    // A light with a shadow shape sends its light from a point drawn on the shape, so that its
    // shadows soften with the shape's size; its intensity is still its centre's, unless an IES
    // light's soft illumination takes that too from the point.
    Vec3 from = pos;
    Vec3 q;
    if (r.has(kLightFlagSoftShadows) && shadowShapePoint(r, p, u1, u2, q)) [[unlikely]] {
        const Vec3 toShape = q - p;
        const float d = length(toShape);
        if (d > 0) {
            s.wi = toShape / d;
            s.distance = d;
            if (r.type() == kLightIes && r.has(kLightFlagSoftIllumination)) {
                from = q;
                dist = d;
            }
        }
    }
    const Vec3 local = transformVector(r.inverseFrame, p - from);
    const Vec3 d = normalize(local);
    float f = 1;
    switch (r.type()) {
        case kLightSpot:
            f = spotFactor(r, d, dist);
            break;
        case kLightIes:
            f = iesFactor(r, d) / (dist * dist);
            break;
        case kLightMaxOmni:
        case kLightMaxSpot:
        case kLightMaxDirect:
            f = maxLightFactor(r, local, dist);
            break;
        default:
            f = distanceFalloff(r, r.point.decay, dist);
            break;
    }
    s.radiance = Vec3(r.radiance) * f;
    return f > 0;
}

// ---- Sampling

bool GpuLightSet::sample(const HLSLLightData& r, const Vec3& p, float u1, float u2, LightSample& s) const {
    // A portal's light is the environment's, sampled with it (PortalView).
    if (r.has(kLightFlagPortal)) return false;
    const Vec3 L(r.radiance);
    switch (r.type()) {
        case kLightOmni:
        case kLightSpot:
        case kLightMaxOmni:
        case kLightMaxSpot:
        case kLightIes:
            return samplePoint(r, p, u1, u2, s);
        case kLightMaxDirect: {
            if (kMaxDecayType.get(r.flags) != 0) return samplePoint(r, p, u1, u2, s);
            const Vec3 local = transformVector(r.inverseFrame, p - Vec3(r.position));
            const float f = maxLightFactor(r, local, 0);
            s.wi = normalize(column(r.frame, 2));
            s.distance = kDistant;
            s.pdf = 0;
            s.radiance = L * f;
            return f > 0;
        }
        case kLightDirect:
            s.wi = normalize(column(r.frame, 2));
            s.distance = kDistant;
            s.pdf = 0;
            s.radiance = L;
            return true;
        case kLightSun: {
            const Vec3 axis = normalize(Vec3(r.sun.direction));
            const float c = r.sun.cosRadius;
            s.distance = kDistant;
            const float oneMinusCos = sunOneMinusCos(r);
            if (c >= 0.999999f) {
                s.wi = axis;
                s.pdf = 0;
                s.radiance = L * (2.0f * kPi * oneMinusCos);
                return true;
            }
            s.wi = sampleCone(axis, oneMinusCos, u1, u2);
            if (r.has(kLightFlagInvisible)) {
                // No ray leaving the scene finds an invisible disc, so this sample carries all
                // of its light; it still comes from across the disc, for soft shadows.
                s.pdf = 0;
                s.radiance = L * (2.0f * kPi * oneMinusCos);
            } else {
                s.pdf = 1.0f / (2.0f * kPi * oneMinusCos);
                s.radiance = L;
            }
            return true;
        }
        case kLightDome: {
            const float z = 1.0f - 2.0f * u1, rr = std::sqrt(maxf(0.0f, 1.0f - z * z)), phi = 2.0f * kPi * u2;
            s.wi = {rr * std::cos(phi), rr * std::sin(phi), z};
            s.distance = kDistant;
            s.pdf = 0.25f * kInvPi;
            s.radiance = L;
            return true;
        }
        case kLightRectangle: {
            const float hu = r.rect.halfWidth, hv = r.rect.halfHeight;
            const float area = 4.0f * hu * hv;
            if (!(area > 0)) return false;
            const Vec3 x = column(r.frame, 0), y = column(r.frame, 1), z = column(r.frame, 2);
            // A textured face is drawn by its importance map when it has one: the point's
            // density over the face's UVs divides the uniform density.
            float fu = u1, fv = u2, density = 1;
            const bool textured = texturedRect(r);
            if (textured) {
                const ImportanceMap map = rectMap(r);
                if (map.valid() && !map.sample(u2, u1, fu, fv, density)) return false;
                if (!(density > 0)) return false;
            }
            const Vec3 q = Vec3(r.position) + x * ((2.0f * fu - 1.0f) * hu) + y * ((2.0f * fv - 1.0f) * hv);
            Vec3 toLight = q - p;
            const float dist = length(toLight);
            if (!(dist > 0)) return false;
            s.wi = toLight / dist;
            float cosEmit = dot(s.wi, z);
            if (r.has(kLightFlagDoubleSided)) cosEmit = std::fabs(cosEmit);
            if (cosEmit <= 0) return false;
            s.distance = dist;
            s.pdf = dist * dist * density / (cosEmit * area);
            s.radiance = L * rectangleLobe(r.rect, cosEmit);
            if (textured) {
                const softgpu::float4 c = rectTexel(r, fu, fv);
                s.radiance = s.radiance * Vec3{c.x, c.y, c.z};
            }
            return true;
        }
        case kLightSphere: {
            const float R = r.sphere.radius;
            const Vec3 toCentre = Vec3(r.position) - p;
            const float d2 = dot(toCentre, toCentre);
            if (!(R > 0) || d2 <= R * R) return false;
            const float d = std::sqrt(d2);
            const float oneMinusCos = sphereOneMinusCos(d2, R);
            s.wi = sampleCone(toCentre / d, oneMinusCos, u1, u2);
            // The nearer crossing of the sphere along wi.
            const float b = dot(s.wi, toCentre), disc = b * b - (d2 - R * R);
            s.distance = maxf(b - std::sqrt(maxf(disc, 0.0f)), 0.0f);
            s.pdf = 1.0f / (2.0f * kPi * oneMinusCos);
            s.radiance = L;
            return true;
        }
        case kLightMesh: {
            const int32_t first = r.mesh.firstTriangle, n = r.mesh.triangleCount;
            if (first < 0 || n <= 0) return false;
            const float scaled = u1 * float(n);
            const int32_t k = std::min(int32_t(scaled), n - 1);
            const HLSLTriangleLight* t = m_triangles.pointer(uint32_t(first + k));
            if (!t || !(t->area > 0)) return false;
            const Vec3 bary = sampleUniformTriangle(minf(scaled - float(k), 0.99999994f), u2);
            const Vec3 q = Vec3(t->v0) + Vec3(t->edge1) * bary.x + Vec3(t->edge2) * bary.y;
            const Vec3 normal = normalize(cross(Vec3(t->edge1), Vec3(t->edge2)));
            Vec3 toLight = q - p;
            const float dist = length(toLight);
            if (!(dist > 0)) return false;
            s.wi = toLight / dist;
            float cosEmit = -dot(normal, s.wi);
            if ((t->flags & kTriangleLightTwoSided) || r.has(kLightFlagDoubleSided))
                cosEmit = std::fabs(cosEmit);
            if (cosEmit <= 0) return false;
            s.distance = dist;
            s.pdf = dist * dist / (cosEmit * t->area * float(n));
            s.radiance = Vec3(t->emission);
            return true;
        }
        default:
            return false;
    }
}

Vec3 GpuLightSet::hitRadiance(const HLSLLightData& r, const Vec3& origin, const Vec3& dir, float t,
                              const Vec3& ng, float triangleArea, const float uv[2], float& pdf) const {
    pdf = 0;
    const Vec3 L(r.radiance);
    switch (r.type()) {
        case kLightRectangle: {
            float cosEmit = dot(dir, column(r.frame, 2));
            if (r.has(kLightFlagDoubleSided)) cosEmit = std::fabs(cosEmit);
            if (cosEmit <= 0) return {};
            const float area = 4.0f * r.rect.halfWidth * r.rect.halfHeight;
            if (area > 0) pdf = t * t / (cosEmit * area);
            if (!texturedRect(r)) return L * rectangleLobe(r.rect, cosEmit);
            float u, v;
            rectUV(r, origin + dir * t, u, v);
            const softgpu::float4 c = rectTexel(r, u, v);
            if (area > 0) {
                const ImportanceMap map = rectMap(r);
                if (map.valid()) pdf *= map.density(u, v);
            }
            return L * rectangleLobe(r.rect, cosEmit) * Vec3{c.x, c.y, c.z};
        }
        case kLightSphere: {
            const Vec3 toCentre = Vec3(r.position) - origin;
            const float d2 = dot(toCentre, toCentre), R = r.sphere.radius;
            if (R > 0 && d2 > R * R) pdf = 1.0f / (2.0f * kPi * sphereOneMinusCos(d2, R));
            return L;
        }
        case kLightMesh: {
            float cosEmit = -dot(ng, dir);
            if (r.has(kLightFlagDoubleSided)) cosEmit = std::fabs(cosEmit);
            if (cosEmit <= 0) return {};
            const int32_t n = r.mesh.triangleCount;
            if (n > 0 && triangleArea > 0) pdf = t * t / (cosEmit * triangleArea * float(n));
            if (!r.has(kLightFlagTextured) || r.textureIndex < 0) return L;
            const softgpu::float4 c = m_textures.sample(r.textureIndex, uv[0], uv[1]);
            return L * Vec3{c.x, c.y, c.z};
        }
        default:
            return {};
    }
}

Vec3 GpuLightSet::escapedRadiance(const Vec3& origin, const Vec3& dir, bool weighted, float bsdfPdf,
                                  Shadowing shadowing) const {
    Vec3 sum;
    for (uint32_t i = 0; i < m_distant; ++i) {
        const HLSLLightData& r = *m_records.pointer(i);
        bool weigh = weighted;
        if (shadowing != Shadowing::kAsTheOthers && r.has(kLightFlagShadows)) [[unlikely]] {
            if (shadowing == Shadowing::kLeftOut) continue;
            weigh = false;
        }
        float pdf;
        if (r.type() == kLightSun) {
            if (!inSunDisc(r, dir)) continue;
            pdf = 1.0f / (2.0f * kPi * sunOneMinusCos(r));
        } else if (r.type() == kLightDome) {
            pdf = 0.25f * kInvPi;
        } else {
            continue;
        }
        const float w =
            weigh && active() ? powerHeuristic(bsdfPdf, sampleFactor(i, origin, Vec3{}) * pdf) : 1.0f;
        sum += Vec3(r.radiance) * w;
    }
    return sum;
}

Vec3 GpuLightSet::sunDiscRadiance(const Vec3& dir) const {
    Vec3 sum;
    for (uint32_t i = 0; i < m_distant; ++i) {
        const HLSLLightData& r = *m_records.pointer(i);
        if (r.type() == kLightSun && inSunDisc(r, dir)) sum += Vec3(r.radiance);
    }
    return sum;
}

// ---- The path tracer's light sampling

Vec3 PathTracer::sampleLights(RayContext& ctx, const Vec3& origin, const Vec3& ngFacing, const Frame& frame,
                              const SurfaceLobes& lobes, const Vec3& woLocal, Rng& rng, Vec3* diffuse,
                              bool alone) const {
    const GpuLightSet& lights = m_gpuLights;
    const Vec3 facet = facetInShadingFrame(frame, ngFacing);
    Vec3 sum;
    auto one = [&](uint32_t i, float c) {
        const float u1 = rng.next(), u2 = rng.next();
        const HLSLLightData* r = lights.record(i);
        LightSample s;
        if (!r || !(c > 0) || !lights.sample(*r, origin, u1, u2, s)) return;
        if (isBlack(s.radiance) || dot(s.wi, ngFacing) <= 0) return;
        const Vec3 wiLocal = frame.toLocal(s.wi);
        if (wiLocal.z <= 0) return;
        Vec3 f;
        float bsdfPdf;
        evalSurface(lobes, woLocal, wiLocal, facet, r->diffuseWeight, r->specularWeight, f, bsdfPdf);
        if (isBlack(f)) return;
        // Light geometry that came through refracting surfaces counts whole: a BRDF ray that
        // goes the same way finds it through their refraction, which does not count it again
        // (and may not see it: its ray kinds). A distant light the ray leaving the scene finds
        // there is weighed against it as without the surfaces (see escape()).
        bool crossed = false;
        Vec3 through{1, 1, 1};
        if (r->has(kLightFlagShadows)) {
            through = throughShadows(ctx, origin, s.wi, s.distance * (1.0f - 1e-3f), crossed);
            if (isBlack(through)) return;
        }
        // A distant light's distance lies beyond the fog's open end.
        Vec3 radiance = m_fog ? s.radiance * shadowFog(ctx, origin, s.wi, s.distance) : s.radiance;
        if (crossed) [[unlikely]]
            radiance *= through;
        const float q = c * s.pdf;
        const bool whole = alone || (crossed && i >= lights.distantCount());
        const float weight = s.pdf <= 0 ? 1.0f / c : powerHeuristic(q, whole ? 0.0f : bsdfPdf) / q;
        sum += f * radiance * weight;
        if (diffuse && lobes.probability[kLobeDiffuse] > 0)
            *diffuse +=
                lobes.weight[kLobeDiffuse] * (kInvPi * wiLocal.z * r->diffuseWeight) * radiance * weight;
    };
    const uint32_t n = lights.count();
    if (lights.treeSamples() > 0) {
        for (uint32_t i = 0; i < lights.distantCount(); ++i) one(i, 1.0f);
        const uint32_t samples = lights.treeSamples();
        for (uint32_t k = 0; k < samples; ++k) {
            float chance = 0;
            const int32_t i = lights.pickFromTree(origin, frame.n, rng.next(), chance);
            if (i >= 0) one(uint32_t(i), float(samples) * chance);
        }
    } else if (n <= kLightSamplesWithoutTree) {
        for (uint32_t i = 0; i < n; ++i) one(i, 1.0f);
    } else {
        const float c = float(kLightSamplesWithoutTree) / float(n);
        for (uint32_t k = 0; k < kLightSamplesWithoutTree; ++k)
            one(std::min(uint32_t(rng.next() * float(n)), n - 1), c);
    }
    return sum;
}

Vec3 PathTracer::lightGeometryRadiance(const ForwardPayload& hit, const TracedRay& ray, bool weighted,
                                       float bsdfPdf, const Vec3& sampledNormal,
                                       const Vec3* sampledFrom) const {
    if (hit.lightIndex < 0) return {};
    const uint32_t i = uint32_t(hit.lightIndex);
    const HLSLLightData* r = m_gpuLights.record(i);
    if (!r) return {};
    float pdf = 0;
    const Vec3 le = m_gpuLights.hitRadiance(*r, ray.origin, ray.direction, hit.t, Vec3(hit.geometricNormal),
                                            hit.triangleArea, hit.uv, pdf);
    // Weighed against light sampling only when light sampling could have chosen it.
    if (!weighted || pdf <= 0 || i >= m_gpuLights.count()) return le;
    Vec3 from = ray.origin;
    if (sampledFrom) [[unlikely]] {
        // The density light sampling at that point gives the ray's direction: it meets the light's
        // plane there at t. Exact where the refractions kept the direction (parallel faces) but
        // for the light's edges, which the ray's offset moves. Where the plane lies behind that
        // point along the direction (the refractions bent the ray round), light sampling there
        // could not give it: the light counts whole.
        const Vec3 ng(hit.geometricNormal);
        const float along = dot(ray.direction, ng);
        const float t = along != 0 ? dot(Vec3(hit.position) - *sampledFrom, ng) / along : 0.0f;
        if (!(t > 0)) return le;
        from = *sampledFrom;
        m_gpuLights.hitRadiance(*r, from, ray.direction, t, ng, hit.triangleArea, hit.uv, pdf);
    }
    return le * powerHeuristic(bsdfPdf, m_gpuLights.sampleFactor(i, from, sampledNormal) * pdf);
}

}  // namespace nebx::kernels
