#include "src/renderer/gizmo_meshes.h"

#include <cmath>
#include <vector>

#include "platform/math/vector_math.h"
#include "src/passes/raster_gizmo_renderer.h"

namespace nebx {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// ---- Shape tables ------------------------------------------------------------------------
// Vertices as (x, y, z) triples and 1-based triangles. The passes cull back faces with
// clockwise fronts, so a triangle faces out when its right-handed normal points inward:
// `tri` winds each triangle against the outward direction it is given.

using kxmath::float3;
float3 unit(int axis) { return {axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f}; }

struct Shape {
    std::vector<float> xyz;
    std::vector<uint32_t> indices;

    uint32_t add(float3 v) {
        xyz.insert(xyz.end(), {v.x, v.y, v.z});
        return uint32_t(xyz.size() / 3 - 1);
    }
    float3 at(uint32_t i) const { return {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]}; }
    // One triangle facing along `outward`.
    void tri(uint32_t a, uint32_t b, uint32_t c, float3 outward) {
        const float3 n = cross(at(b) - at(a), at(c) - at(a));
        if (dot(n, outward) > 0) std::swap(b, c);
        indices.insert(indices.end(), {a + 1, b + 1, c + 1});
    }
    // Outward from the axis through the origin along e, at the triangle's centre.
    void triRadial(uint32_t a, uint32_t b, uint32_t c, float3 e) {
        const float3 m = (at(a) + at(b) + at(c)) * (1.0f / 3.0f);
        tri(a, b, c, m - e * dot(m, e));
    }
    void quadRadial(uint32_t a, uint32_t b, uint32_t c, uint32_t d, float3 e) {
        triRadial(a, b, c, e);
        triRadial(a, c, d, e);
    }
    void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d, float3 outward) {
        tri(a, b, c, outward);
        tri(a, c, d, outward);
    }
    int32_t vertexCount() const { return int32_t(xyz.size() / 3); }
    int32_t indexCount() const { return int32_t(indices.size()); }
};

// Basis (p, q) of the plane across axis k, with p x q = e.
void basis(int k, float3& e, float3& p, float3& q) {
    e = unit(k);
    p = unit((k + 1) % 3);
    q = unit((k + 2) % 3);
}

// A ring of n points about axis k at distance t along it.
uint32_t ring(Shape& s, int k, int n, float t, float radius) {
    float3 e, p, q;
    basis(k, e, p, q);
    const uint32_t first = uint32_t(s.vertexCount());
    for (int i = 0; i < n; ++i) {
        const float a = kTwoPi * float(i) / float(n);
        s.add(e * t + p * (radius * std::cos(a)) + q * (radius * std::sin(a)));
    }
    return first;
}

// A move arrow along axis k: a closed shaft and a cone whose base is a collar seen from
// both sides (49 vertices, 140 triangles).
Shape arrow(int k, float shaftRadius, float coneRadius) {
    constexpr int n = 16;
    Shape s;
    float3 e, p, q;
    basis(k, e, p, q);
    const float t0 = 0.15f, t1 = 0.78f, tip = 1.0f;
    const uint32_t a = ring(s, k, n, t0, shaftRadius), b = ring(s, k, n, t1, shaftRadius),
                   c = ring(s, k, n, t1, coneRadius);
    const uint32_t apex = s.add(e * tip);
    for (int i = 0; i < n; ++i) {
        const uint32_t j = uint32_t((i + 1) % n);
        s.quadRadial(a + uint32_t(i), a + j, b + j, b + uint32_t(i), e);
        s.triRadial(c + uint32_t(i), c + j, apex, e);
        s.quad(b + uint32_t(i), b + j, c + j, c + uint32_t(i), e * -1.0f);
        s.quad(b + uint32_t(i), b + j, c + j, c + uint32_t(i), e);
    }
    for (int i = 1; i + 1 < n; ++i) {
        s.tri(a, a + uint32_t(i), a + uint32_t(i) + 1, e * -1.0f);
        s.tri(b, b + uint32_t(i), b + uint32_t(i) + 1, e);
    }
    return s;
}

// A square handle in the plane of axes i and j from `from` to `to`, seen from both sides.
Shape planeHandle(int i, int j, float from, float to) {
    Shape s;
    const float3 u = unit(i), v = unit(j), n = cross(u, v);
    const uint32_t a = s.add(u * from + v * from), b = s.add(u * to + v * from), c = s.add(u * to + v * to),
                   d = s.add(u * from + v * to);
    s.quad(a, b, c, d, n);
    s.quad(a, b, c, d, n * -1.0f);
    return s;
}

// Parts that face the camera lie in the model's xz plane, the model's +y pointing away.
constexpr float3 kTowardsCamera = {0, -1, 0};

// A disc of `rings` rings of n points about a centre, facing the camera.
Shape disc(int n, int rings, float radius) {
    Shape s;
    const uint32_t centre = s.add({0, 0, 0});
    for (int r = 1; r <= rings; ++r) {
        const float rr = radius * float(r) / float(rings);
        for (int i = 0; i < n; ++i) {
            const float a = kTwoPi * float(i) / float(n);
            s.add({rr * std::cos(a), 0, rr * std::sin(a)});
        }
    }
    auto at = [&](int r, int i) { return uint32_t(1 + (r - 1) * n + (i % n)); };
    for (int i = 0; i < n; ++i) s.tri(centre, at(1, i), at(1, i + 1), kTowardsCamera);
    for (int r = 1; r < rings; ++r)
        for (int i = 0; i < n; ++i)
            s.quad(at(r, i), at(r, i + 1), at(r + 1, i + 1), at(r + 1, i), kTowardsCamera);
    return s;
}

// A rotation ring about axis `axis` (ids 8, 9, 10): a tube of 8 points around a circle of
// radius 1 through 49 columns, the last repeating the first so that the angle runs from 0
// to 2 pi; the first column lies on the seam that the ring's angle starts from.
Shape rotationRing(int partId) {
    constexpr int columns = 48, around = 8;
    constexpr float radius = 1.0f, tube = 0.025f;
    Shape s;
    auto place = [&](float ru, float rv, float along) -> float3 {
        switch (partId) {
            case 8:
                return {along, ru, rv};  // u = y, v = z, about x
            case 9:
                return {ru, along, rv};  // u = x, v = z, about y
            default:
                return {ru, rv, along};  // u = x, v = y, about z
        }
    };
    for (int c = 0; c < columns; ++c) {
        const float phi = kTwoPi * float(c) / float(columns);
        // Part 8 starts at (u, v) = (0, -1), the others at (1, 0); all run towards +angle.
        const float ru = partId == 8 ? std::sin(phi) : std::cos(phi);
        const float rv = partId == 8 ? -std::cos(phi) : std::sin(phi);
        for (int k = 0; k < around; ++k) {
            const float psi = kTwoPi * float(k) / float(around);
            const float r = radius + tube * std::cos(psi);
            s.add(place(ru * r, rv * r, tube * std::sin(psi)));
        }
    }
    for (int k = 0; k < around; ++k) s.add(s.at(uint32_t(k)));  // the seam again, at 2 pi
    auto at = [&](int c, int k) { return uint32_t(c * around + (k % around)); };
    for (int c = 0; c < columns; ++c) {
        const float phi = kTwoPi * (float(c) + 0.5f) / float(columns);
        const float ru = partId == 8 ? std::sin(phi) : std::cos(phi);
        const float rv = partId == 8 ? -std::cos(phi) : std::sin(phi);
        const float3 centre = place(ru * radius, rv * radius, 0);
        for (int k = 0; k < around; ++k) {
            const uint32_t a = at(c, k), b = at(c, k + 1), cc = at(c + 1, k + 1), d = at(c + 1, k);
            const float3 m = (s.at(a) + s.at(cc)) * 0.5f;
            s.quad(a, b, cc, d, m - centre);
        }
    }
    return s;
}

// The outer ring that turns about the view direction (id 11): a flat band facing the camera.
Shape viewRing() {
    constexpr int columns = 128;
    Shape s;
    for (int c = 0; c < columns; ++c) {
        const float phi = kTwoPi * float(c) / float(columns);
        for (float r : {1.18f, 1.22f}) s.add({r * std::cos(phi), 0, r * std::sin(phi)});
    }
    s.add(s.at(0));
    s.add(s.at(1));
    for (int c = 0; c < columns; ++c) {
        const uint32_t a = uint32_t(2 * c);
        s.quad(a, a + 1, a + 3, a + 2, kTowardsCamera);
    }
    return s;
}

// A scale handle along axis k: a cube near the axis's end with a long pyramid reaching back
// towards the origin and a short one outwards (10 vertices, 16 triangles, closed).
Shape scaleHandle(int k) {
    Shape s;
    float3 e, p, q;
    basis(k, e, p, q);
    const float h = 0.05f, t0 = 0.86f, t1 = 0.96f;
    const float3 corners[4] = {p * h + q * h, p * -h + q * h, p * -h + q * -h, p * h + q * -h};
    uint32_t a[4], b[4];
    for (int i = 0; i < 4; ++i) a[i] = s.add(e * t0 + corners[i]);
    for (int i = 0; i < 4; ++i) b[i] = s.add(e * t1 + corners[i]);
    const uint32_t inner = s.add(e * 0.15f), outer = s.add(e * 1.0f);
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        s.quadRadial(a[i], a[j], b[j], b[i], e);
        s.triRadial(a[i], a[j], inner, e);
        s.triRadial(b[i], b[j], outer, e);
    }
    return s;
}

// A sphere about the origin: 16 slices, 9 rings and two poles (146 vertices, closed).
Shape sphere(float radius) {
    constexpr int slices = 16, rings = 9;
    Shape s;
    const uint32_t top = s.add({0, 0, radius});
    for (int r = 1; r <= rings; ++r) {
        const float theta = kPi * float(r) / float(rings + 1);
        for (int i = 0; i < slices; ++i) {
            const float a = kTwoPi * float(i) / float(slices);
            s.add({radius * std::sin(theta) * std::cos(a), radius * std::sin(theta) * std::sin(a),
                   radius * std::cos(theta)});
        }
    }
    const uint32_t bottom = s.add({0, 0, -radius});
    auto at = [&](int r, int i) { return uint32_t(1 + (r - 1) * slices + (i % slices)); };
    auto out = [&](uint32_t a, uint32_t b, uint32_t c) {
        return (s.at(a) + s.at(b) + s.at(c)) * (1.0f / 3.0f);
    };
    for (int i = 0; i < slices; ++i) {
        s.tri(top, at(1, i), at(1, i + 1), out(top, at(1, i), at(1, i + 1)));
        s.tri(bottom, at(rings, i), at(rings, i + 1), out(bottom, at(rings, i), at(rings, i + 1)));
    }
    for (int r = 1; r < rings; ++r)
        for (int i = 0; i < slices; ++i)
            s.quad(at(r, i), at(r, i + 1), at(r + 1, i + 1), at(r + 1, i),
                   out(at(r, i), at(r + 1, i + 1), at(r + 1, i)));
    return s;
}

// An open six-sided pole down -z from the sphere (19 rings, 114 vertices, 216 triangles).
Shape pole() {
    constexpr int sides = 6, rings = 19;
    Shape s;
    for (int r = 0; r < rings; ++r) ring(s, 2, sides, -0.12f - 0.88f * float(r) / float(rings - 1), 0.02f);
    for (int r = 0; r + 1 < rings; ++r)
        for (int i = 0; i < sides; ++i) {
            const uint32_t a = uint32_t(r * sides), b = uint32_t((r + 1) * sides);
            s.quadRadial(a + uint32_t(i), a + uint32_t((i + 1) % sides), b + uint32_t((i + 1) % sides),
                         b + uint32_t(i), unit(2));
        }
    return s;
}

// A closed flat band of 36 segments facing the camera (72 vertices, 72 triangles).
Shape targetRing() {
    constexpr int n = 36;
    Shape s;
    for (int i = 0; i < n; ++i) {
        const float a = kTwoPi * float(i) / float(n);
        for (float r : {0.35f, 0.4f}) s.add({r * std::cos(a), 0, r * std::sin(a)});
    }
    for (int i = 0; i < n; ++i) {
        const uint32_t a = uint32_t(2 * i), b = uint32_t(2 * ((i + 1) % n));
        s.quad(a, a + 1, b + 1, b, kTowardsCamera);
    }
    return s;
}

// A cross of two bars facing the camera (8 vertices, 4 triangles).
Shape crosshair() {
    Shape s;
    const float l = 0.25f, w = 0.015f;
    for (int bar = 0; bar < 2; ++bar) {
        const float x = bar == 0 ? l : w, z = bar == 0 ? w : l;
        const uint32_t a = s.add({-x, 0, -z}), b = s.add({x, 0, -z}), c = s.add({x, 0, z}),
                       d = s.add({-x, 0, z});
        s.quad(a, b, c, d, kTowardsCamera);
    }
    return s;
}

struct Shapes {
    Shape arrows[3] = {arrow(0, 0.018f, 0.06f), arrow(1, 0.018f, 0.06f), arrow(2, 0.018f, 0.06f)};
    Shape pickArrows[3] = {arrow(0, 0.06f, 0.1f), arrow(1, 0.06f, 0.1f), arrow(2, 0.06f, 0.1f)};
    // The xy, xz and yz handles.
    Shape planes[3] = {planeHandle(0, 1, 0.25f, 0.45f), planeHandle(0, 2, 0.25f, 0.45f),
                       planeHandle(1, 2, 0.25f, 0.45f)};
    Shape pickPlanes[3] = {planeHandle(0, 1, 0.2f, 0.5f), planeHandle(0, 2, 0.2f, 0.5f),
                           planeHandle(1, 2, 0.2f, 0.5f)};
    Shape centre = disc(16, 1, 0.08f);
    Shape trackball = disc(48, 8, 0.9f);
    Shape rings[3] = {rotationRing(8), rotationRing(9), rotationRing(10)};
    Shape outerRing = viewRing();
    Shape scales[3] = {scaleHandle(0), scaleHandle(1), scaleHandle(2)};
    Shape ball = sphere(0.12f);
    Shape stick = pole();
    Shape target = targetRing();
    Shape cross = crosshair();
};

const Shapes& shapes() {
    static const Shapes s;
    return s;
}

void add(GizmoMesh& mesh, const Shape& s, int32_t id) {
    appendPart(mesh, s.vertexCount(), s.xyz.data(), s.indexCount(), s.indices.data(), id);
}
void addRing(GizmoMesh& mesh, const Shape& s, int32_t id) {
    appendRingPart(mesh, s.vertexCount(), s.xyz.data(), s.indexCount(), s.indices.data(), id);
}

// One range over the indices added since `from`.
void closeRange(const GizmoMesh& mesh, int32_t& from, TsUtils::Table<DrawRange>& ranges) {
    ranges.clear();
    DrawRange r;
    r.indexCount = uint32_t(mesh.indices.count() - from);
    r.firstIndex = uint32_t(from);
    ranges.add(r);
    from = mesh.indices.count();
}

void appendIndices(GizmoMesh& mesh, int32_t base, int32_t indexCount, const uint32_t* indices) {
    for (int32_t i = 0; i < indexCount; ++i) mesh.indices.add(indices[i] - 1 + uint32_t(base));
}

}  // namespace

void appendPart(GizmoMesh& mesh, int32_t vertexCount, const float* xyz, int32_t indexCount,
                const uint32_t* indices, int32_t partId) {
    const int32_t base = mesh.vertices.count();
    for (int32_t i = 0; i < vertexCount; ++i)
        mesh.vertices.add({xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], float(partId), 1.0f});
    appendIndices(mesh, base, indexCount, indices);
}

void appendRingPart(GizmoMesh& mesh, int32_t vertexCount, const float* xyz, int32_t indexCount,
                    const uint32_t* indices, int32_t partId) {
    // Per ring: the two coordinates the angle is measured in, its offset, and the seam.
    int ui = 0, vi = 2, seamCount = 8;
    float offset = 0, firstSeam = 0, laterSeam = kTwoPi;
    switch (partId) {
        case 8:
            ui = 1, vi = 2, offset = kPi / 2;
            break;
        case 9:
            ui = 0, vi = 2, offset = kPi, firstSeam = kTwoPi, laterSeam = 0;
            break;
        case 10:
            ui = 0, vi = 1;
            break;
        default:
            ui = 0, vi = 2, seamCount = 2;
            break;
    }
    const int32_t base = mesh.vertices.count();
    int seamSeen = 0;
    for (int32_t i = 0; i < vertexCount; ++i) {
        const float* p = xyz + 3 * i;
        const float u = p[ui], v = p[vi];
        const bool seam = partId == 8 ? std::fabs(u) < 1e-6f && v < 0 : std::fabs(v) < 1e-6f && u > 0;
        float b;
        if (seam) {
            b = seamSeen++ < seamCount ? firstSeam : laterSeam;
        } else {
            b = std::acos(u / std::sqrt(u * u + v * v));
            if (partId == 9) b = kPi - b;
            if (v <= 0) b = kTwoPi - b;
            b += offset;
            if (b > kTwoPi) b -= kTwoPi;
        }
        mesh.vertices.add({p[0], p[1], p[2], float(partId), b});
    }
    appendIndices(mesh, base, indexCount, indices);
}

void buildManipulationGizmoMesh(GizmoMesh& mesh, TsUtils::Table<DrawRange>& move,
                                TsUtils::Table<DrawRange>& rotate, TsUtils::Table<DrawRange>& scale) {
    const Shapes& s = shapes();
    mesh.vertices.clear();
    mesh.indices.clear();
    int32_t from = 0;
    // Move: the arrows, the xy, yz and xz handles (ids 4, 6, 5 in that order), the centre, and
    // the second translating tool's wider pick shapes.
    for (int k = 0; k < 3; ++k) add(mesh, s.arrows[k], 1 + k);
    add(mesh, s.planes[0], 4);
    add(mesh, s.planes[2], 6);
    add(mesh, s.planes[1], 5);
    add(mesh, s.centre, 7);
    for (int k = 0; k < 3; ++k) add(mesh, s.pickArrows[k], 24 + k);
    add(mesh, s.pickPlanes[0], 27);
    add(mesh, s.pickPlanes[2], 29);
    add(mesh, s.pickPlanes[1], 28);
    closeRange(mesh, from, move);
    // Rotate: the trackball disc, the three axis rings, the view ring, the centre.
    add(mesh, s.trackball, 12);
    for (int k = 0; k < 3; ++k) addRing(mesh, s.rings[k], 8 + k);
    addRing(mesh, s.outerRing, 11);
    add(mesh, s.centre, 7);
    closeRange(mesh, from, rotate);
    // Scale: the handles and the move's plane quads under the scale ids, and the centre.
    for (int k = 0; k < 3; ++k) add(mesh, s.scales[k], 13 + k);
    add(mesh, s.planes[0], 16);
    add(mesh, s.planes[2], 18);
    add(mesh, s.planes[1], 17);
    add(mesh, s.centre, 19);
    closeRange(mesh, from, scale);
}

void buildSpecialGizmoMesh(GizmoMesh& mesh, TsUtils::Table<DrawRange>& kind1,
                           TsUtils::Table<DrawRange>& kind2, TsUtils::Table<DrawRange>& kind3) {
    const Shapes& s = shapes();
    mesh.vertices.clear();
    mesh.indices.clear();
    int32_t from = 0;
    add(mesh, s.ball, 0);
    add(mesh, s.stick, 1);
    closeRange(mesh, from, kind1);
    add(mesh, s.target, 2);
    add(mesh, s.cross, 3);
    closeRange(mesh, from, kind2);
    add(mesh, s.centre, 4);
    add(mesh, s.arrows[2], 5);
    closeRange(mesh, from, kind3);
}

void buildScreenQuad(GizmoMesh& mesh, TsUtils::Table<DrawRange>& range) {
    mesh.vertices.clear();
    mesh.indices.clear();
    const GizmoVertex v[4] = {{1, 1, 0, 1, 0}, {-1, 1, 0, 0, 0}, {1, -1, 0, 1, 1}, {-1, -1, 0, 0, 1}};
    for (const GizmoVertex& x : v) mesh.vertices.add(x);
    for (uint32_t i : {3u, 1u, 0u, 0u, 2u, 3u}) mesh.indices.add(i);
    int32_t from = 0;
    closeRange(mesh, from, range);
}

void copyToOverlayMesh(const GizmoMesh& mesh, OverlayMesh& out) {
    out.vertices.clear();
    out.indices.clear();
    for (const GizmoVertex& v : mesh.vertices) out.vertices.add({v.x, v.y, v.z, v.a, v.b});
    for (uint32_t i : mesh.indices) out.indices.add(i);
}

void buildGizmoMeshes(RasterGizmoRenderer& gizmos) {
    gizmos.buildLightGizmoMesh();
    GizmoMesh mesh;
    buildManipulationGizmoMesh(mesh, gizmos.moveRanges, gizmos.rotateRanges, gizmos.scaleRanges);
    copyToOverlayMesh(mesh, gizmos.manipulationMesh);
    buildSpecialGizmoMesh(mesh, gizmos.specialRanges[0], gizmos.specialRanges[1], gizmos.specialRanges[2]);
    copyToOverlayMesh(mesh, gizmos.specialMesh);
    buildScreenQuad(mesh, gizmos.screenQuadRange);
    copyToOverlayMesh(mesh, gizmos.screenQuadMesh);
}

}  // namespace nebx
