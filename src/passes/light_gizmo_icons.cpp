// The light gizmo icons: one wireframe line list per kind of light, in the icon's own frame
// (main direction -z), and the light-type map that says where each lies in the mesh.
#include "src/passes/raster_gizmo_renderer.h"

#include "platform/math/vector_math.h"

namespace nebx {

namespace {

using P = kxmath::float3;

// Gives each segment two vertices of its own, so a polyline repeats its inner points. The icons
// add vertices only through here, which keeps every icon's vertex count even and each consecutive
// pair one segment.
void line(OverlayMesh& m, P a, P b) {
    m.vertices.add({a.x, a.y, a.z, 0, 0});
    m.vertices.add({b.x, b.y, b.z, 0, 0});
}

// A 16-segment circle through five first-quadrant points (angle 0 to 90 degrees) and their
// mirror images; `place` puts plane coordinates (a, b) into 3D.
template <class Place>
void circle(OverlayMesh& m, const float (&q)[5][2], Place place) {
    // Each quarter takes four points and leaves its end to the next quarter, so the points on the
    // axes occur once. With q[1] = (3.2, 1.3) the mirror images are pts[7] = (-3.2, 1.3), pts[9] =
    // (-3.2, -1.3) and pts[15] = (3.2, -1.3).
    float pts[16][2];
    for (int i = 0; i < 4; ++i) {
        pts[i][0] = q[i][0], pts[i][1] = q[i][1];                     // 0 to 67.5
        pts[4 + i][0] = -q[4 - i][0], pts[4 + i][1] = q[4 - i][1];    // 90 to 157.5
        pts[8 + i][0] = -q[i][0], pts[8 + i][1] = -q[i][1];           // 180 to 247.5
        pts[12 + i][0] = q[4 - i][0], pts[12 + i][1] = -q[4 - i][1];  // 270 to 337.5
    }
    // The modulus joins point 15 back to point 0, giving 16 segments or 32 vertices.
    for (int i = 0; i < 16; ++i) {
        const float* a = pts[i];
        const float* b = pts[(i + 1) % 16];
        line(m, place(a[0], a[1]), place(b[0], b[1]));
    }
}

// Half of such a circle: from angle 0 through 90 to 180 degrees.
template <class Place>
void halfCircle(OverlayMesh& m, const float (&q)[5][2], Place place) {
    float pts[9][2];
    for (int i = 0; i < 5; ++i) pts[i][0] = q[i][0], pts[i][1] = q[i][1];
    // Starts at 1 because q[4], the 90 degree point, is already pts[4]; i = 4 ends on the mirrored
    // q[0] at 180 degrees. Only the first coordinate changes sign.
    for (int i = 1; i < 5; ++i) pts[4 + i][0] = -q[4 - i][0], pts[4 + i][1] = q[4 - i][1];
    // Nine points give eight segments; with no wrap to the start the arc stays open.
    for (int i = 0; i < 8; ++i) line(m, place(pts[i][0], pts[i][1]), place(pts[i + 1][0], pts[i + 1][1]));
}

// Three circles of one radius in the xz, xy and yz planes.
void threeCircles(OverlayMesh& m, const float (&q)[5][2]) {
    circle(m, q, [](float a, float b) { return P{a, 0, b}; });
    circle(m, q, [](float a, float b) { return P{a, b, 0}; });
    circle(m, q, [](float a, float b) { return P{0, a, b}; });
}

// An arrow's four barbs from its tip.
void barbs(OverlayMesh& m, P tip, const P (&ends)[4]) {
    for (const P& e : ends) line(m, tip, e);
}

}  // namespace

// Rebuilds mesh and map together, since the ranges are offsets into this very vertex list. Types 0
// to 11 start with an empty range, and the icons' type lists between them then overwrite all
// twelve.
void RasterGizmoRenderer::buildLightGizmoMesh() {
    lightGizmoMesh.vertices.clear();
    lightGizmoMesh.indices.clear();
    for (uint32_t type = 0; type < 12; ++type) lightTypeMap.insert(type, LightIconRange{});
    appendBoxIcon();
    appendPointLightIcon();
    appendIesLightIcon();
    appendSpotLightIcon();
    appendDirectLightIcon();
    appendRectangleLightIcon();
    appendSphereLightIcon();
    appendSunLightIcon();
    // Index i is vertex i, so a range counted in vertices selects the same span of indices. This
    // has to follow the last append, or later icons would have no indices.
    for (int32_t i = 0; i < lightGizmoMesh.vertices.count(); ++i) lightGizmoMesh.indices.add(uint32_t(i));
}

namespace {
// Records the icon that `append` adds under each of the light types.
template <class Append>
void icon(RasterGizmoRenderer& r, std::initializer_list<uint32_t> types, Append append) {
    // The start is read before `append` runs and the count after it, so `append` must only add at
    // the end. The box comes first with 12 edges and gets {0, 24}; the point light's 54 segments
    // follow as {24, 108}. Types in one list share a single copy of the vertices.
    const int32_t first = r.lightGizmoMesh.vertices.count();
    append(r.lightGizmoMesh);
    const LightIconRange range{first, r.lightGizmoMesh.vertices.count() - first};
    for (uint32_t t : types) r.lightTypeMap[t] = range;
}
}  // namespace

void RasterGizmoRenderer::appendBoxIcon() {
    icon(*this, {9, 11}, [](OverlayMesh& m) {
        const float s = 25;
        // Four edges run parallel to each axis, one for each sign pair of the other two
        // coordinates. For axis 1, a = -25 and b = 25 the edge goes from (25, -25, -25) to (25,
        // 25, -25).
        for (int axis = 0; axis < 3; ++axis)
            for (float a : {-s, s})
                for (float b : {-s, s}) {
                    P p0{}, p1{};
                    // Indexing from x relies on float3 holding x, y and z as consecutive floats.
                    float* c0 = &p0.x;
                    float* c1 = &p1.x;
                    c0[axis] = -s, c1[axis] = s;
                    c0[(axis + 1) % 3] = c1[(axis + 1) % 3] = a;
                    c0[(axis + 2) % 3] = c1[(axis + 2) % 3] = b;
                    line(m, p0, p1);
                }
    });
}

void RasterGizmoRenderer::appendPointLightIcon() {
    icon(*this, {0, 3}, [](OverlayMesh& m) {
        // Six rays along the axes from 7 to 15, which leaves a gap around the circles of radius
        // 3.4.
        for (int axis = 0; axis < 3; ++axis)
            for (float sign : {1.0f, -1.0f}) {
                P a{}, b{};
                (&a.x)[axis] = 7 * sign;
                (&b.x)[axis] = 15 * sign;
                line(m, a, b);
            }
        static const float q[5][2] = {{3.4f, 0}, {3.2f, 1.3f}, {2.4f, 2.4f}, {1.3f, 3.2f}, {0, 3.4f}};
        threeCircles(m, q);
    });
}

void RasterGizmoRenderer::appendIesLightIcon() {
    icon(*this, {6}, [](OverlayMesh& m) {
        static const float cap[5][2] = {{4.7f, 0}, {4.3f, 1.8f}, {3.3f, 3.3f}, {1.8f, 4.3f}, {0, 4.7f}};
        static const float neck[5][2] = {{5, 0}, {4.6f, 1.9f}, {3.5f, 3.5f}, {1.9f, 4.6f}, {0, 5}};
        static const float equator[5][2] = {
            {12.2f, 0}, {11.3f, 4.7f}, {8.6f, 8.6f}, {4.7f, 11.3f}, {0, 12.2f}};
        // (radius, z) of the lower half circles, mirrored to the other side.
        static const float lower[5][2] = {
            {12.2f, -18}, {11.3f, -22.7f}, {8.6f, -26.6f}, {4.7f, -29.3f}, {0, -30.2f}};
        circle(m, cap, [](float a, float b) { return P{a, b, 5.4f}; });
        circle(m, neck, [](float a, float b) { return P{a, b, 0}; });
        // Unit directions in the xy plane; scaled by a radius they land on the axis points of the
        // circles, so the straight lines meet them exactly.
        const float sides[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& s : sides) line(m, {5 * s[0], 5 * s[1], 0}, {4.7f * s[0], 4.7f * s[1], 5.4f});
        for (const auto& s : sides) line(m, {4.7f * s[0], 4.7f * s[1], 5.4f}, {0, 0, 6.3f});
        // (radius, z) pairs from the neck circle at (5, 0) down to the equator circle at (12.2,
        // -18). The end entries must equal those circles' radii and heights for the outline to
        // join up.
        static const float profile[5][2] = {
            {5, 0}, {6.5f, -5.6f}, {8.6f, -9.3f}, {11.3f, -13.2f}, {12.2f, -18}};
        for (const auto& s : sides)
            for (int i = 0; i < 4; ++i)
                line(m, {profile[i][0] * s[0], profile[i][0] * s[1], profile[i][1]},
                     {profile[i + 1][0] * s[0], profile[i + 1][0] * s[1], profile[i + 1][1]});
        circle(m, equator, [](float a, float b) { return P{a, b, -18}; });
        // Below the equator: (radius, z) runs from the +x side through the bottom to -x.
        float half[5][2];
        // Shifts the equator to height 0, and the placing functions take the 18 off again: (8.6,
        // -26.6) becomes (8.6, -8.6) and is drawn at z = -26.6. As halfCircle keeps the sign of
        // the second coordinate, both halves hang below the equator.
        for (int i = 0; i < 5; ++i) half[i][0] = lower[i][0], half[i][1] = lower[i][1] + 18;
        halfCircle(m, half, [](float a, float b) { return P{a, 0, b - 18}; });
        halfCircle(m, half, [](float a, float b) { return P{0, a, b - 18}; });
    });
}

void RasterGizmoRenderer::appendSpotLightIcon() {
    icon(*this, {1, 4}, [](OverlayMesh& m) {
        // A cone with its apex at the origin, opening towards -z; the four edges end on the axis
        // points of the base circle of radius 20.
        const float z = -39.9f;
        line(m, {0, 0, 0}, {20, 0, z});
        line(m, {0, 0, 0}, {-20, 0, z});
        line(m, {0, 0, 0}, {0, 20, z});
        line(m, {0, 0, 0}, {0, -20, z});
        static const float q[5][2] = {{20, 0}, {18.4f, 7.6f}, {14.1f, 14.1f}, {7.6f, 18.4f}, {0, 20}};
        circle(m, q, [z](float a, float b) { return P{a, b, z}; });
    });
}

void RasterGizmoRenderer::appendDirectLightIcon() {
    icon(*this, {2, 5}, [](OverlayMesh& m) {
        // Three parallel arrows stand about 10 from the z axis, 120 degrees apart and staggered in
        // z. Each runs towards -z, so the tip is the end with the smaller z and its barbs end 6.8
        // behind it.
        line(m, {10, 0, 43.8f}, {10, 0, 6.2f});
        barbs(m, {10, 0, 6.2f}, {{10, 3.9f, 13}, {10, -3.9f, 13}, {6, 0, 13}, {13.9f, 0, 13}});
        line(m, {-5, 8.6f, 50}, {-5, 8.6f, 12.5f});
        barbs(m, {-5, 8.6f, 12.5f},
              {{-8.4f, 6.7f, 19.3f}, {-6.9f, 12, 19.3f}, {-1.6f, 10.6f, 19.3f}, {-3, 5.2f, 19.3f}});
        // The second arrow with y negated, moved 12.5 further along -z.
        line(m, {-5, -8.6f, 37.5f}, {-5, -8.6f, 0});
        barbs(m, {-5, -8.6f, 0},
              {{-8.4f, -6.7f, 6.8f}, {-6.9f, -12, 6.8f}, {-1.6f, -10.6f, 6.8f}, {-3, -5.2f, 6.8f}});
    });
}

void RasterGizmoRenderer::appendRectangleLightIcon() {
    icon(*this, {7}, [](OverlayMesh& m) {
        const float s = 20;
        line(m, {-s, -s, 0}, {s, -s, 0});
        line(m, {s, -s, 0}, {s, s, 0});
        line(m, {s, s, 0}, {-s, s, 0});
        line(m, {-s, s, 0}, {-s, -s, 0});
        // Both diagonals cross at the origin, where the arrow along the main direction starts.
        line(m, {-s, -s, 0}, {s, s, 0});
        line(m, {s, -s, 0}, {-s, s, 0});
        line(m, {0, 0, 0}, {0, 0, -20});
        barbs(m, {0, 0, -20}, {{3.1f, 0, -14.6f}, {-3.1f, 0, -14.6f}, {0, 3.1f, -14.6f}, {0, -3.1f, -14.6f}});
    });
}

void RasterGizmoRenderer::appendSphereLightIcon() {
    icon(*this, {8}, [](OverlayMesh& m) {
        static const float q[5][2] = {{20, 0}, {18.4f, 7.6f}, {14.1f, 14.1f}, {7.6f, 18.4f}, {0, 20}};
        threeCircles(m, q);
    });
}

void RasterGizmoRenderer::appendSunLightIcon() {
    icon(*this, {10}, [](OverlayMesh& m) {
        static const float q[5][2] = {{19.8f, 0}, {18.2f, 7.7f}, {14, 14}, {7.7f, 18.2f}, {0, 19.8f}};
        // The planes of threeCircles in another order, which changes only the order of the
        // vertices.
        circle(m, q, [](float a, float b) { return P{a, b, 0}; });
        circle(m, q, [](float a, float b) { return P{a, 0, b}; });
        circle(m, q, [](float a, float b) { return P{0, a, b}; });
        // Rays on the axes run from r0 to r1. The diagonal ones use d0 and d1 for both
        // coordinates, which gives nearly the same distances: 17.4 * sqrt(2) is about 24.6 and
        // 23.4 * sqrt(2) about 33.1.
        const float r0 = 24.7f, r1 = 33.1f, d0 = 17.4f, d1 = 23.4f;
        // xy: the four axis directions and the four diagonals.
        line(m, {r0, 0, 0}, {r1, 0, 0});
        line(m, {-r0, 0, 0}, {-r1, 0, 0});
        line(m, {0, r0, 0}, {0, r1, 0});
        line(m, {0, -r0, 0}, {0, -r1, 0});
        for (float sx : {1.0f, -1.0f})
            for (float sy : {1.0f, -1.0f}) line(m, {sx * d0, sy * d0, 0}, {sx * d1, sy * d1, 0});
        // xz: the diagonals and +z; yz: the diagonals.
        for (float sx : {1.0f, -1.0f})
            for (float sz : {1.0f, -1.0f}) line(m, {sx * d0, 0, sz * d0}, {sx * d1, 0, sz * d1});
        line(m, {0, 0, r0}, {0, 0, r1});
        for (float sy : {1.0f, -1.0f})
            for (float sz : {1.0f, -1.0f}) line(m, {0, sy * d0, sz * d0}, {0, sy * d1, sz * d1});
        // The -z ray is replaced by a long arrow that starts at the same distance as the other
        // rays and marks the main direction.
        line(m, {0, 0, -24.7f}, {0, 0, -66.3f});
        barbs(m, {0, 0, -66.3f},
              {{5.2f, 0, -57.2f}, {-5.2f, 0, -57.2f}, {0, 5.2f, -57.2f}, {0, -5.2f, -57.2f}});
    });
}

}  // namespace nebx
