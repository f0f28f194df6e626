/*
 * Flattens a mesh's geometry buffers into one record per triangle. collectScatterTriangles sizes
 * and resets the caller's list, then steps a BLASGeometryReader through the geometries, sends each
 * corner through Mapping and derives a tangent per corner with computeTriangleTangent. The slot
 * counter also advances over triangles that cannot be read, so a record's index stays the
 * triangle's position in the whole mesh.
 */
#include "src/scene/scatter_target_triangles.h"

#include <cmath>
#include <cstdint>

#include "src/scene/blas_geometry_reader.h"
#include "src/scene/blas_wrapper.h"

namespace nebx {

namespace {

using Vec3 = std::array<float, 3>;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 mul(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Zero length: the largest component is at least 1e18 times the length, which for finite
// vectors means length zero; such a vector is left as it is.
Vec3 normalizedUnlessZero(const Vec3& v) {
    const float length = std::sqrt(dot(v, v));
    const float largest = std::fmax(std::fabs(v[0]), std::fmax(std::fabs(v[1]), std::fabs(v[2])));
    // The comparison is negated so that a NaN length also returns the vector unchanged instead of
    // scaling by NaN. For a zero vector 0 < 0 is false, so no division takes place.
    if (!(largest < 1e18f * length)) return v;
    return mul(v, 1.0f / length);
}

Vec3 load3(const float* p) { return {p[0], p[1], p[2]}; }

// The mapping p' = x X + y Y + z Z + T, and for normals the cofactor matrix of [X Y Z], negated
// when the determinant is negative so that mirrored meshes keep their normals outside.
struct Mapping {
    // A null transform leaves the vectors at zero and only clears the flag; point and normal then
    // return their input bit for bit.
    explicit Mapping(const ScatterTransform* t) : on(t != nullptr) {
        if (!on) return;
        x = load3(t->x);
        y = load3(t->y);
        z = load3(t->z);
        translation = load3(t->t);
        // Determinant of [X Y Z]. Mirrored in x, X = (-1, 0, 0) gives -1; cross(X, Y) is then (0,
        // 0, -1), and the sign turns nz back to (0, 0, 1).
        const float sign = dot(x, cross(y, z)) < 0 ? -1.0f : 1.0f;
        nx = mul(cross(y, z), sign);
        ny = mul(cross(z, x), sign);
        nz = mul(cross(x, y), sign);
    }
    Vec3 point(const Vec3& p) const {
        return on ? add(add(add(mul(x, p[0]), mul(y, p[1])), mul(z, p[2])), translation) : p;
    }
    // The result is not renormalised: a uniform scale by 2 makes a normal four times as long.
    Vec3 normal(const Vec3& n) const {
        return on ? add(add(mul(nx, n[0]), mul(ny, n[1])), mul(nz, n[2])) : n;
    }

    bool on;
    Vec3 x{}, y{}, z{}, translation{}, nx{}, ny{}, nz{};
};

Verrin::Pos pos(const Vec3& v) { return {v[0], v[1], v[2], 0}; }
Verrin::Dir dir(const Vec3& v) { return {v[0], v[1], v[2], 0}; }

// Reused records may still hold UV channels of an earlier mesh, and the collector appends, so the
// channels are cleared here. Triangles skipped later keep exactly this state.
void resetRecord(Verrin::Scatter::ScatterTriangle& t, int32_t count) {
    for (int i = 0; i < 3; ++i) {
        t.positions[i] = Verrin::Pos{};
        t.normals[i] = Verrin::Dir{};
        t.tangents[i] = Verrin::Dir{};
    }
    t.uvws.clear();
    t.materialId = 0;
    t.primitiveId = count;
}

}  // namespace

Vec3 computeTriangleTangent(const Vec3& n, const Vec3& e1, const Vec3& e2, const std::array<float, 2>& d1,
                            const std::array<float, 2>& d2) {
    // Solves e1 = d1.u T + d1.v B and e2 = d2.u T + d2.v B for T; a zero determinant means the UV
    // deltas span no area.
    const float det = d2[1] * d1[0] - d1[1] * d2[0];
    if (det != 0) {
        const Vec3 t = mul(sub(mul(e1, d2[1]), mul(e2, d1[1])), 1.0f / det);
        // b is a unit vector perpendicular to n, so cross(b, n) has n's length. For n = (0, 0, 2)
        // and t = (1, 0, 0), b is (0, 1, 0) and the result (2, 0, 0).
        const Vec3 b = normalizedUnlessZero(cross(n, t));
        return cross(b, n);
    }
    // No usable texture coordinates: any unit vector perpendicular to the normal.
    if (n[2] * n[2] + n[0] * n[0] > n[1] * n[1] + n[0] * n[0]) return normalizedUnlessZero({-n[2], 0, n[0]});
    return normalizedUnlessZero({n[1], -n[0], 0});
}

void collectScatterTriangles(const BLASWrapper& blas, const ScatterTransform* transform,
                             ScatterTriangles& out) {
    const int64_t total = BLASGeometryReader::totalTriangleCount(&blas);
    // The 64-bit total is clamped before narrowing; the loops below stop at count.
    const int32_t count = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
    while (out.size() > count) out.removeLast();
    out.reserve(count);
    while (out.size() < count) out.add(Verrin::Scatter::ScatterTriangle{});
    for (int32_t i = 0; i < count; ++i) resetRecord(out[i], count);

    const Mapping mapping(transform);
    BLASGeometryReader reader(&blas);
    int32_t next = 0;
    while (next < count && reader.next()) {
        const int32_t triangles = reader.triangleCount;
        const bool hasUvs = reader.hasDefaultUVs != 0;
        // A vertex is position, optional normal, then UV. With normals and two-component UVs the
        // UV starts at float 6 and a vertex needs at least 8 floats.
        const int32_t uvOffset = 3 + (reader.hasNormals ? 3 : 0);
        const int32_t needed = uvOffset + (hasUvs ? (reader.numDefaultUVDims == 2 ? 2 : 3) : 0);
        const bool readable = reader.vertices && reader.triangles && reader.floatsPerVertex >= needed;
        // next advances in the loop header, so each continue below leaves a reset record in place
        // and keeps later triangles in their slots.
        for (int32_t f = 0; f < triangles && next < count; ++f, ++next) {
            if (!readable) continue;
            const int32_t* ids = reader.triangles + 3 * int64_t(f);
            if (ids[0] < 0 || ids[1] < 0 || ids[2] < 0 || ids[0] >= reader.vertexCount ||
                ids[1] >= reader.vertexCount || ids[2] >= reader.vertexCount)
                continue;
            const float* v[3];
            for (int i = 0; i < 3; ++i) v[i] = reader.vertices + int64_t(reader.floatsPerVertex) * ids[i];
            Vec3 p[3], n[3];
            for (int i = 0; i < 3; ++i) p[i] = mapping.point(load3(v[i]));
            if (reader.hasNormals) {
                for (int i = 0; i < 3; ++i) n[i] = mapping.normal(load3(v[i] + 3));
            } else {
                // Built from the mapped points, so it needs no mapping of its own.
                n[0] = n[1] = n[2] = normalizedUnlessZero(cross(sub(p[1], p[0]), sub(p[2], p[0])));
            }
            Verrin::Scatter::ScatterTriangle& record = out[next];
            Vec3 uvw[3] = {};
            if (hasUvs) {
                for (int i = 0; i < 3; ++i) {
                    const float* uv = v[i] + uvOffset;
                    uvw[i] = {uv[0], uv[1], reader.numDefaultUVDims == 2 ? 0.0f : uv[2]};
                }
                record.uvws.add(Verrin::Scatter::TriangleUvw{pos(uvw[0]), pos(uvw[1]), pos(uvw[2])});
            }
            // Edges and UV deltas must both start from the third corner. Without UVs the deltas
            // are all zero, which selects the tangent's perpendicular fallback.
            const Vec3 e1 = sub(p[0], p[2]), e2 = sub(p[1], p[2]);
            const std::array<float, 2> d1{uvw[0][0] - uvw[2][0], uvw[0][1] - uvw[2][1]};
            const std::array<float, 2> d2{uvw[1][0] - uvw[2][0], uvw[1][1] - uvw[2][1]};
            for (int i = 0; i < 3; ++i) {
                record.positions[i] = pos(p[i]);
                record.normals[i] = dir(n[i]);
                record.tangents[i] = dir(computeTriangleTangent(n[i], e1, e2, d1, d2));
            }
        }
    }
}

}  // namespace nebx
