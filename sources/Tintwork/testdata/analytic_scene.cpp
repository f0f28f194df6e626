/*
 * Builds test meshes and finds where a ray meets the shapes of a scene. The mesh functions return
 * a Shape, which add stores with its inverse transform and normal matrix, so every query can run
 * in object space. A query goes from trace or intersectFirst to intersectAll, which calls
 * intersectShape per shape and then sorts, and the callers rely on that order to take the nearest
 * hits. Meshes may also get an engine-side description, built once in add and read through
 * geometryOf and instanceOf. Queries change nothing in the scene; only add does.
 */
#include "sources/Tintwork/testdata/analytic_scene.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "sources/Tintwork/geometry_objects.h"
#include "sources/Tintwork/library.h"
#include "sources/Tintwork/testdata/double_vectors.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"

namespace tintwork::testing {

namespace {

V3 v3(const Pos& p) { return {p.x, p.y, p.z}; }
V3 v3(const Dir& p) { return {p.x, p.y, p.z}; }
V3 v3(const PrecisePos& p) { return {p.x, p.y, p.z}; }
// The fourth component is always set to 0, so it cannot tell a point from a direction: the choice
// between applyPoint and applyLinear does that.
Dir dirOf(V3 a) { return Dir{float(a.x), float(a.y), float(a.z), 0}; }
Pos posOf(V3 a) { return Pos{float(a.x), float(a.y), float(a.z), 0}; }
PrecisePos preciseOf(V3 a) { return PrecisePos{a.x, a.y, a.z}; }

// Adds each row's w, the translation. applyLinear leaves it out, since moving an object must not
// change a direction.
V3 applyPoint(const AffineTm& m, V3 p) {
    const auto row = [&](const Float4& r) { return r.x * p.x + r.y * p.y + r.z * p.z + r.w; };
    return {row(m.rows[0]), row(m.rows[1]), row(m.rows[2])};
}
V3 applyLinear(const AffineTm& m, V3 d) {
    const auto row = [&](const Float4& r) { return r.x * d.x + r.y * d.y + r.z * d.z; };
    return {row(m.rows[0]), row(m.rows[1]), row(m.rows[2])};
}

}  // namespace

// Works in double and narrows to float only when storing the rows. The linear part must be
// invertible, because every entry is divided by its determinant. For a scale of 2 and a
// translation of 1 along x, the result has 0.5 on the diagonal and -0.5 as the x translation.
AffineTm inverseOf(const AffineTm& tm) {
    double m[3][3], t[3];
    for (int i = 0; i < 3; ++i) {
        const Float4& r = tm.rows[i];
        m[i][0] = r.x, m[i][1] = r.y, m[i][2] = r.z, t[i] = r.w;
    }
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    double inv[3][3];
    // Each entry is the cofactor of the transposed position, with the sign folded into the order
    // of the two products.
    inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    AffineTm out;
    for (int i = 0; i < 3; ++i) {
        // Undoing x' = Mx + t gives x = inv * x' - inv * t, so the new translation is the old one
        // passed through the inverse and negated.
        const double ti = -(inv[i][0] * t[0] + inv[i][1] * t[1] + inv[i][2] * t[2]);
        out.rows[i] = Float4{float(inv[i][0]), float(inv[i][1]), float(inv[i][2]), float(ti)};
    }
    return out;
}

// The translation sits in w and is not scaled: with scale 2 and tx 3, the point (1, 0, 0) goes to
// x = 5.
AffineTm scaleTranslate(float scale, float tx, float ty, float tz) {
    AffineTm tm;
    tm.rows[0] = Float4{scale, 0, 0, tx};
    tm.rows[1] = Float4{0, scale, 0, ty};
    tm.rows[2] = Float4{0, 0, scale, tz};
    return tm;
}

// Each face gets four vertices of its own, 20 in all, so that corners at the same place can keep
// different normals. The missing sixth face is the one whose inward normal would be -z.
Shape openBoxMesh(OpaqueHandle handle) {
    Shape box;
    box.kind = ShapeKind::Mesh;
    box.handle = handle;
    // Per face: the inward normal and two tangents whose cross product is that normal.
    const struct {
        Dir n, t1, t2;
    } faces[] = {{{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}},
                 {{-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}},
                 {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
                 {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}},
                 {{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}}};
    for (const auto& f : faces) {
        const int32_t first = int32_t(box.positions.size());
        // The corners run counter-clockwise about the normal, because t1 x t2 = n. The triangles 0
        // 1 2 and 0 2 3 therefore have a winding normal that agrees with the stored one.
        for (const auto& [a, b] : {std::pair{-1.0f, -1.0f}, std::pair{1.0f, -1.0f}, std::pair{1.0f, 1.0f},
                                   std::pair{-1.0f, 1.0f}}) {
            // The face's centre is at -n, since the normal points inward: the normal +z belongs to
            // the floor at z = -1.
            box.positions.push_back(Pos{-f.n.x + f.t1.x * a + f.t2.x * b, -f.n.y + f.t1.y * a + f.t2.y * b,
                                        -f.n.z + f.t1.z * a + f.t2.z * b, 0});
            box.normals.push_back(f.n);
            box.uvws.push_back(Pos{(a + 1) / 2, (b + 1) / 2, 0, 0});
        }
        for (const int32_t i : {0, 1, 2, 0, 2, 3}) box.indices.push_back(first + i);
        box.triangleIds.push_back(0);
        box.triangleIds.push_back(0);
    }
    return box;
}

Shape cubeMesh(bool smooth) {
    Shape s;
    s.kind = ShapeKind::Mesh;
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {-1.0f, 1.0f}) {
            // Taking u and v cyclically after the axis makes u x v point along the positive axis,
            // for example y and z for x. The two index orders below depend on it.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3, first = int(s.positions.size());
            for (int corner = 0; corner < 4; ++corner) {
                float p[3];
                p[axis] = sign;
                p[u] = corner == 1 || corner == 2 ? 1.0f : -1.0f;
                p[v] = corner >= 2 ? 1.0f : -1.0f;
                s.positions.push_back(Pos{p[0], p[1], p[2], 0});
                float n[3] = {0, 0, 0};
                n[axis] = sign;
                // Smooth normals depend on the position alone, so the three faces meeting at a
                // corner agree there and shading runs on across the edges.
                const V3 d = smooth ? unit(V3{p[0], p[1], p[2]}) : V3{n[0], n[1], n[2]};
                s.normals.push_back(dirOf(d));
                s.uvws.push_back(Pos{(p[u] + 1) / 2, (p[v] + 1) / 2, 0, 0});
            }
            // Counter-clockwise seen from outside.
            const int order[2][6] = {{0, 2, 1, 0, 3, 2}, {0, 1, 2, 0, 2, 3}};
            // Row 1 serves the positive side, where the corners already run counter-clockwise from
            // outside; row 0 reverses them for the negative side.
            for (int i : order[sign > 0]) s.indices.push_back(first + i);
        }
    return s;
}

// The vertices are the +z pole at index 0, then rings - 1 rings of segments vertices, then the -z
// pole. rings must be at least 2, as the pole triangles use ring 1 and ring rings - 1; at exactly
// 2 both are the same ring and no quads are made. With 4 rings and 8 segments there are 26
// vertices and 48 triangles.
Shape sphereMesh(int rings, int segments) {
    Shape s;
    s.kind = ShapeKind::Mesh;
    constexpr double kPi = 3.14159265358979;
    s.positions.push_back(Pos{0, 0, 1, 0});
    for (int i = 1; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const double theta = kPi * i / rings, phi = 2 * kPi * j / segments;
            s.positions.push_back(
                posOf(V3{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)}));
        }
    s.positions.push_back(Pos{0, 0, -1, 0});
    for (const Pos& p : s.positions) {
        s.normals.push_back(dirOf(unit(v3(p))));
        // One entry per vertex keeps uvws as long as positions, the condition under which
        // intersectShape reads them.
        s.uvws.push_back(Pos{});
    }
    const int last = int(s.positions.size()) - 1;
    // The modulo closes the ring: with 8 segments, at(1, 8) is at(1, 0), vertex 1, and ring 2
    // starts at vertex 9.
    const auto at = [&](int ring, int j) { return 1 + (ring - 1) * segments + (j % segments); };
    for (int j = 0; j < segments; ++j) {
        s.indices.insert(s.indices.end(), {0, at(1, j), at(1, j + 1)});
        for (int i = 1; i + 1 < rings; ++i)
            s.indices.insert(s.indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j),
                                               at(i + 1, j + 1), at(i, j + 1)});
        s.indices.insert(s.indices.end(), {at(rings - 1, j), last, at(rings - 1, j + 1)});
    }
    return s;
}

// For a unit normal the scaled x and y satisfy x² + y² = 1 - |z|, so the size of z can be
// recovered and only its sign needs storing. The scaled y lies in [-1, 1], so adding 2 makes it
// positive and leaves the sign free for that of z: (0, 0, 1) packs to (0, 2), (0, 0, -1) to (0,
// -2) and (0, 1, 0) to (0, 3).
CompressedNormal packNormal(const Dir& n) {
    const float q = std::fabs(n.z), s = std::sqrt(q + 1);
    const float t = n.y / s;
    return CompressedNormal{n.x / s, (n.z < 0 ? -1.0f : 1.0f) * (t + 2)};
}

// Keeps the entity and the arrays behind the views together. The views are made from the vectors'
// pointers and sizes, so the vectors must not change once the description is in use; describeMesh
// returns it as const.
struct SceneMeshDescription final : IMeshDataSource {
    EntityHolder<Entity> object;
    std::vector<CompressedPos> positions, normals;
    MeshDataView<CompressedPos> getPackedPositions() const override {
        return {positions.data(), int64_t(positions.size())};
    }
    MeshDataView<CompressedPos> getPackedNormals() const override {
        return {normals.data(), int64_t(normals.size())};
    }
};

namespace {

// Positions are shared between triangles but normals are not: a flat cube's 24 vertices become 8
// positions, while its 12 triangles give 36 normals.
std::shared_ptr<const SceneMeshDescription> describeMesh(const Shape& s) {
    auto d = std::make_shared<SceneMeshDescription>();
    std::map<std::tuple<float, float, float>, int32_t> welded;
    std::vector<int32_t> vertexOf(s.positions.size());
    for (std::size_t i = 0; i < s.positions.size(); ++i) {
        const Pos& p = s.positions[i];
        // Offers the next free index for this position. If an equal one is present, emplace keeps
        // its index, and vertexOf then sends this vertex there. Only exactly equal coordinates are
        // merged.
        const auto [at, added] = welded.emplace(std::make_tuple(p.x, p.y, p.z), int32_t(d->positions.size()));
        if (added) d->positions.push_back(CompressedPos{p.x, p.y, p.z});
        vertexOf[i] = at->second;
    }
    const bool perVertexNormals = s.normals.size() == s.positions.size();
    std::vector<Brevik::TriangleObject::Triangle> triangles;
    // Stops before an incomplete last triangle, as the mesh loop in intersectShape does, so
    // triangle numbers match between the two.
    for (std::size_t t = 0; t * 3 + 2 < s.indices.size(); ++t) {
        Brevik::TriangleObject::Triangle tri;
        V3 corner[3];
        for (int k = 0; k < 3; ++k) corner[k] = v3(s.positions[std::size_t(s.indices[t * 3 + k])]);
        // The winding decides which way this normal points, as it does for the geometric normal in
        // intersectShape.
        const V3 face = unit(cross3(corner[1] - corner[0], corner[2] - corner[0]));
        for (int k = 0; k < 3; ++k) {
            const int32_t i = s.indices[t * 3 + std::size_t(k)];
            tri.vertexIndices[k] = vertexOf[std::size_t(i)];
            tri.normalIndices[k] = int32_t(d->normals.size());
            const V3 n = perVertexNormals ? unit(v3(s.normals[std::size_t(i)])) : face;
            d->normals.push_back(CompressedPos{float(n.x), float(n.y), float(n.z)});
        }
        triangles.push_back(tri);
    }
    std::vector<CompressedNormal> packed;
    // Packed from the same list in the same order, so normalIndices fit both the entity's packed
    // normals and the three-float normals kept here.
    for (const CompressedPos& n : d->normals) packed.push_back(packNormal(Dir{n.x, n.y, n.z, 0}));
    d->object = Entity::makeEntityByClassName<Entity>(StringView(u"Morvek.Brevik.TriangleObject"));
    GenericDataObject& data = *d->object->getData();
    // The list needs its first element before the paths with mbSnapshots[0] below can refer to it.
    data.mutateProperty(String(u"mbSnapshots"), [](GenericProperty& p) {
        static_cast<DataObjects::ListValue*>(p.getMutableValue())->resize(1, nullptr);
    });
    setListItems(data, u"mbSnapshots[0].vertices", d->positions);
    setListItems(data, u"mbSnapshots[0].normals", packed);
    setListItems(data, u"triangles", triangles);
    return d;
}

}  // namespace

// The caller receives a void pointer and must cast it back to exactly IGeometryObject, since a
// base class may lie at another address than the whole object. The first cast relies on
// describeMesh having created the entity as a TriangleObject.
const void* AnalyticScene::geometryOf(int shape) const {
    const auto& d = m_shapes[static_cast<std::size_t>(shape)].described;
    return d ? static_cast<const Brevik::IGeometryObject*>(
                   static_cast<const Brevik::TriangleObject*>(d->object.get()))
             : nullptr;
}

// The scene keeps ownership through the entry's shared pointer. Later calls to add may move the
// entry, but not the description it points to.
const IMeshDataSource* AnalyticScene::instanceOf(int shape) const {
    return m_shapes[static_cast<std::size_t>(shape)].described.get();
}

// Returns the index that the other methods take. The transform is read once, here, so
// objectToWorld must be final before the call.
int AnalyticScene::add(Shape shape) {
    Entry e{std::move(shape), {}, {}, {}};
    e.worldToObject = inverseOf(e.shape.objectToWorld);
    // Normals transform by the inverse transpose of the linear part.
    for (int i = 0; i < 3; ++i) {
        // Row i of the inverse becomes column i of the normal matrix. For a scale of (2, 1, 1) its
        // diagonal is (0.5, 1, 1), which keeps normals perpendicular to the stretched surface.
        const Float4& r = e.worldToObject.rows[i];
        e.normalMatrix[0][i] = r.x;
        e.normalMatrix[1][i] = r.y;
        e.normalMatrix[2][i] = r.z;
    }
    if (e.shape.kind == ShapeKind::Mesh && Tintwork::isStarted()) e.described = describeMesh(e.shape);
    m_shapes.push_back(std::move(e));
    return static_cast<int>(m_shapes.size()) - 1;
}

// Appends this shape's hits to out in no promised order; intersectAll sorts them.
void AnalyticScene::intersectShape(int index, const PrecisePos& worldOrigin, const Dir& worldDirection,
                                   double tMin, double tMax, std::vector<SceneHit>& out) const {
    const Entry& e = m_shapes[static_cast<std::size_t>(index)];
    const Shape& s = e.shape;
    // The object-space ray keeps the world ray's parameter: its direction is not renormalised.
    const V3 o = applyPoint(e.worldToObject, v3(worldOrigin));
    // Because the length is kept, one t serves both spaces. A unit sphere scaled by 2, seen from z
    // = 10 along -z, gives an object-space origin of z = 5 and a direction of -0.5: the near hit
    // at z = 1 has t = 8, which is z = 2 in the world.
    const V3 d = applyLinear(e.worldToObject, v3(worldDirection));
    const V3 wo = v3(worldOrigin), wd = v3(worldDirection);
    const auto emit = [&](double t, V3 p, V3 geometricObj, V3 shadingObj, Pos uvw, int triangle, Pos bary,
                          const V3(&corners)[3], const Pos(&cornerUvws)[3]) {
        // The negated form also rejects a t that is NaN, for which both comparisons are false.
        if (!(t > tMin && t <= tMax)) return;
        SceneHit h;
        h.shape = index;
        h.distance = t;
        h.position = preciseOf(wo + wd * t);
        h.objectPosition = posOf(p);
        const auto toWorld = [&](V3 n) {
            return unit(
                V3{e.normalMatrix[0][0] * n.x + e.normalMatrix[0][1] * n.y + e.normalMatrix[0][2] * n.z,
                   e.normalMatrix[1][0] * n.x + e.normalMatrix[1][1] * n.y + e.normalMatrix[1][2] * n.z,
                   e.normalMatrix[2][0] * n.x + e.normalMatrix[2][1] * n.y + e.normalMatrix[2][2] * n.z});
        };
        const V3 g = toWorld(geometricObj);
        h.geometricNormal = dirOf(g);
        h.normal = dirOf(toWorld(shadingObj));
        // The ray leaves through the surface when it runs along the outward normal. The normals
        // themselves are not flipped, so the caller has to use this flag.
        h.backFace = dot3(g, wd) > 0;
        h.uvw = uvw;
        h.triangle = triangle;
        h.barycentrics = bary;
        for (int i = 0; i < 3; ++i) {
            h.triangleCorners[i] = preciseOf(applyPoint(s.objectToWorld, corners[i]));
            h.triangleUvws[i] = cornerUvws[i];
        }
        out.push_back(h);
    };
    switch (s.kind) {
        case ShapeKind::Plane: {
            // A ray parallel to the plane has no single crossing, so it counts as a miss.
            if (d.z == 0) return;
            const double t = -o.z / d.z;
            const V3 p = o + d * t;
            if (p.x < 0 || p.y < 0 || p.x > s.size || p.y > s.size) return;
            const double a = s.size;
            // The diagonal splits the square into two triangles, both counter-clockwise about +z.
            // With size 4, the point (1, 2) has 1 + 2 <= 4, so it is in triangle 0, with u, v =
            // 0.25, 0.5.
            const bool lower = p.x + p.y <= a;
            const V3 corners[3] = {lower ? V3{0, 0, 0} : V3{a, a, 0}, lower ? V3{a, 0, 0} : V3{0, a, 0},
                                   lower ? V3{0, a, 0} : V3{a, 0, 0}};
            Pos cornerUvws[3];
            for (int i = 0; i < 3; ++i) cornerUvws[i] = posOf(corners[i] * (1 / a));
            emit(t, p, V3{0, 0, 1}, V3{0, 0, 1}, Pos{float(p.x / a), float(p.y / a), 0, 0}, lower ? 0 : 1,
                 Pos{}, corners, cornerUvws);
            return;
        }
        case ShapeKind::Sphere: {
            const double a = dot3(d, d), b = 2 * dot3(o, d), c = dot3(o, o) - double(s.radius) * s.radius;
            const double disc = b * b - 4 * a * c;
            if (disc < 0 || a == 0) return;
            const double root = std::sqrt(disc);
            // Adds root to b with b's own sign, so two nearly equal numbers are never subtracted;
            // the other root follows from the product of the roots, c / a. With a = 0.25, b = -5
            // and c = 24, root is 1, q is 3, and the roots 12 and 8 are then swapped into order.
            const double q = b < 0 ? -0.5 * (b - root) : -0.5 * (b + root);
            double t0 = q / a, t1 = c / q;
            if (t0 > t1) std::swap(t0, t1);
            for (double t : {t0, t1}) {
                const V3 p = o + d * t;
                const V3 n = p * (1.0 / s.radius);
                const double u = 0.5 + std::atan2(n.y, n.x) / (2 * M_PI);
                // Rounding can push n.z slightly past 1, where asin would return NaN, hence the
                // clamp. v runs from 0 at -z to 1 at +z.
                const double v = 0.5 + std::asin(std::clamp(n.z, -1.0, 1.0)) / M_PI;
                // A small patch of the parameterisation about the point, for the bump frame.
                const V3 corners[3] = {p, p + unit(V3{-n.y, n.x, 0}) * 1e-3,
                                       p + unit(cross3(n, V3{-n.y, n.x, 0})) * 1e-3};
                Pos cornerUvws[3];
                for (int i = 0; i < 3; ++i) {
                    // The shifted corners lie just off the sphere, so they are scaled back to unit
                    // length before their angles are taken.
                    const V3 m = unit(corners[i]);
                    cornerUvws[i] = Pos{float(0.5 + std::atan2(m.y, m.x) / (2 * M_PI)),
                                        float(0.5 + std::asin(std::clamp(m.z, -1.0, 1.0)) / M_PI), 0, 0};
                }
                emit(t, p, n, n, Pos{float(u), float(v), 0, 0}, -1, Pos{}, corners, cornerUvws);
            }
            return;
        }
        case ShapeKind::Box: {
            const V3 lo = v3(s.boxMin), hi = v3(s.boxMax);
            for (int face = 0; face < 6; ++face) {
                // An openSide of -1 equals no face number, so the box stays closed.
                if (face == s.openSide) continue;
                // Faces come in pairs per axis, the odd one on the maximum side: face 3 is axis 1
                // at hi.y.
                const int axis = face / 2;
                const double plane = face % 2 ? (axis == 0   ? hi.x
                                                 : axis == 1 ? hi.y
                                                             : hi.z)
                                              : (axis == 0   ? lo.x
                                                 : axis == 1 ? lo.y
                                                             : lo.z);
                const double oa = axis == 0 ? o.x : axis == 1 ? o.y : o.z;
                const double da = axis == 0 ? d.x : axis == 1 ? d.y : d.z;
                if (da == 0) continue;
                const double t = (plane - oa) / da;
                const V3 p = o + d * t;
                const double c[3] = {p.x, p.y, p.z}, l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
                bool inside = true;
                // The face's own axis is left out: p lies on that plane by construction, and
                // rounding there could otherwise reject a good hit.
                for (int k = 0; k < 3; ++k)
                    if (k != axis && (c[k] < l[k] || c[k] > h[k])) inside = false;
                if (!inside) continue;
                const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
                const Pos uvw{float((c[ua] - l[ua]) / (h[ua] - l[ua])),
                              float((c[va] - l[va]) / (h[va] - l[va])), 0, 0};
                V3 n{};
                (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = face % 2 ? 1 : -1;
                const V3 corners[3] = {p, p, p};
                const Pos cornerUvws[3] = {uvw, uvw, uvw};
                emit(t, p, n, n, uvw, face, Pos{}, corners, cornerUvws);
            }
            return;
        }
        case ShapeKind::Mesh: {
            for (std::size_t tri = 0; tri * 3 + 2 < s.indices.size(); ++tri) {
                const int i0 = s.indices[tri * 3], i1 = s.indices[tri * 3 + 1], i2 = s.indices[tri * 3 + 2];
                const V3 p0 = v3(s.positions[std::size_t(i0)]), p1 = v3(s.positions[std::size_t(i1)]),
                         p2 = v3(s.positions[std::size_t(i2)]);
                const V3 e1 = p1 - p0, e2 = p2 - p0;
                const V3 pv = cross3(d, e2);
                const double det = dot3(e1, pv);
                // Zero means the ray is parallel to the triangle or the triangle has no area. The
                // sign is not tested, so triangles are hit from both sides.
                if (det == 0) continue;
                const V3 tv = o - p0;
                const double b1 = dot3(tv, pv) / det;
                const V3 qv = cross3(tv, e1);
                const double b2 = dot3(d, qv) / det;
                // b1 and b2 are the weights of p1 and p2, and b0 below is the rest. Points on an
                // edge count as inside.
                if (b1 < 0 || b2 < 0 || b1 + b2 > 1) continue;
                const double t = dot3(e2, qv) / det;
                const double b0 = 1 - b1 - b2;
                const V3 g = unit(cross3(e1, e2));
                V3 n = g;
                // Normals are interpolated only when there is one per vertex; otherwise the face
                // normal also serves for shading.
                if (s.normals.size() == s.positions.size())
                    n = unit(v3(s.normals[std::size_t(i0)]) * b0 + v3(s.normals[std::size_t(i1)]) * b1 +
                             v3(s.normals[std::size_t(i2)]) * b2);
                Pos cornerUvws[3]{};
                Pos uvw{};
                if (s.uvws.size() == s.positions.size()) {
                    cornerUvws[0] = s.uvws[std::size_t(i0)];
                    cornerUvws[1] = s.uvws[std::size_t(i1)];
                    cornerUvws[2] = s.uvws[std::size_t(i2)];
                    uvw = posOf(v3(cornerUvws[0]) * b0 + v3(cornerUvws[1]) * b1 + v3(cornerUvws[2]) * b2);
                }
                const V3 corners[3] = {p0, p1, p2};
                emit(t, o + d * t, g, n, uvw, int(tri), Pos{float(b0), float(b1), float(b2), 0}, corners,
                     cornerUvws);
            }
            return;
        }
    }
}

std::vector<SceneHit> AnalyticScene::intersectAll(const PrecisePos& origin, const Dir& direction, double tMin,
                                                  double tMax) const {
    std::vector<SceneHit> hits;
    intersectAll(origin, direction, tMin, tMax, hits);
    return hits;
}

// Hits at equal distance stay in the order in which their shapes were added, because the swap
// below needs a strictly smaller distance.
void AnalyticScene::intersectAll(const PrecisePos& origin, const Dir& direction, double tMin, double tMax,
                                 std::vector<SceneHit>& hits) const {
    hits.clear();
    for (int i = 0; i < static_cast<int>(m_shapes.size()); ++i)
        intersectShape(i, origin, direction, tMin, tMax, hits);
    // Stable by distance; in place, since std::stable_sort may take a buffer from the heap.
    for (std::size_t i = 1; i < hits.size(); ++i)
        for (std::size_t j = i; j > 0 && hits[j].distance < hits[j - 1].distance; --j)
            std::swap(hits[j], hits[j - 1]);
}

std::optional<SceneHit> AnalyticScene::intersectFirst(const PrecisePos& origin, const Dir& direction,
                                                      double tMin, double tMax) const {
    // Gathers and sorts every hit in the range before taking the first, so it costs as much as
    // intersectAll.
    std::vector<SceneHit> hits = intersectAll(origin, direction, tMin, tMax);
    if (hits.empty()) return std::nullopt;
    return hits.front();
}

// Uses a fresh scratch vector per call; callers that trace often can pass their own to the other
// overload.
void AnalyticScene::trace(const TraceQuery& query, TraceHits& hits) const {
    std::vector<SceneHit> found;
    trace(query, hits, found);
}

void AnalyticScene::trace(const TraceQuery& query, TraceHits& hits, std::vector<SceneHit>& found) const {
    hits.count = 0;
    // A hit at the distance the caller continues from was reported already: the epsilon keeps
    // the float distance from finding it again.
    const double from =
        double(query.tMin) + double(query.epsilon) * std::max(1.0, std::fabs(double(query.tMin)));
    intersectAll(query.origin, query.direction, from, query.tMax, found);
    for (const SceneHit& h : found) {
        // found is sorted, so stopping here keeps the nearest hits. The capacity bounds the writes
        // into entries even when hitsPerCall is larger.
        if (hits.count >= std::min(hitsPerCall, TraceHits::kCapacity)) break;
        TraceHit& out = hits.entries[hits.count++];
        const Shape& s = shape(h.shape);
        out.normal = h.normal;
        out.geometricNormal = h.geometricNormal;
        out.position = h.position;
        out.transmission = s.transmission;
        out.object = s.handle;
        // Points into the scene's own shape, so the record must not be used after a later add,
        // which may move the shapes.
        out.materialName = &s.materialName;
        out.distance = float(h.distance);
    }
}

}  // namespace tintwork::testing
