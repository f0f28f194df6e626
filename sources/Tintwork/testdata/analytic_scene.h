// A small scene of analytic shapes for the shading library's tests: planes, spheres, axis boxes
// (closed, or open on one side) and triangle meshes, each with an object handle, a material name,
// a transmission and an object-to-world transform. It answers traceRay as a host does: hits in
// (tMin, tMax], nearest first, continuing behind earlier hits when tMin is raised, at most a
// settable number per call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sources/Tintwork/shade_context.h"
#include "sources/VerrinLib/string/string.h"

namespace tintwork::testing {

using namespace Verrin;

enum class ShapeKind { Plane, Sphere, Box, Mesh };

struct Shape {
    ShapeKind kind = ShapeKind::Plane;
    // Plane: the square [0, size]^2 of z = 0 in object space, facing +z; u, v = x / size, y / size.
    // Sphere: centre 0, radius; u from the longitude, v from the latitude.
    // Box: from min to max; openSide 0..5 (-x, +x, -y, +y, -z, +z) leaves that face out, -1 none.
    float size = 1;
    float radius = 1;
    Pos boxMin{-1, -1, -1, 0}, boxMax{1, 1, 1, 0};
    int openSide = -1;
    // Mesh: positions, normals and UVWs per vertex, three indices and an id per triangle.
    std::vector<Pos> positions;
    std::vector<Dir> normals;
    std::vector<Pos> uvws;
    std::vector<int32_t> indices;
    std::vector<int64_t> triangleIds;

    AffineTm objectToWorld;  // identity
    OpaqueHandle handle = OpaqueHandle::empty();
    String materialName;
    Rgb transmission{0, 0, 0, 0};  // opaque
};

// Everything a hit tells, in world space unless named otherwise.
struct SceneHit {
    int shape = -1;
    double distance = 0;
    PrecisePos position;
    Pos objectPosition;
    Dir geometricNormal, normal;  // unit; facing the side the object's surface faces
    bool backFace = false;
    Pos uvw;
    int triangle = -1;  // meshes and box faces
    Pos barycentrics;
    StaticArray<PrecisePos, 3> triangleCorners{};
    StaticArray<Pos, 3> triangleUvws{};
};

struct SceneMeshDescription;

class AnalyticScene {
public:
    int add(Shape shape);
    const Shape& shape(int index) const { return m_shapes[static_cast<std::size_t>(index)].shape; }

    // Every hit with tMin < t <= tMax along the ray (direction need not be unit: t is in its units),
    // nearest first.
    std::vector<SceneHit> intersectAll(const PrecisePos& origin, const Dir& direction, double tMin,
                                       double tMax) const;
    // The same into hits (cleared first): allocates only while hits grows.
    void intersectAll(const PrecisePos& origin, const Dir& direction, double tMin, double tMax,
                      std::vector<SceneHit>& hits) const;
    std::optional<SceneHit> intersectFirst(const PrecisePos& origin, const Dir& direction, double tMin = 0,
                                           double tMax = INFINITY) const;

    // A mesh added while the library is started describes itself as a host does: its
    // Brevik::TriangleObject (equal positions welded into one vertex, each corner keeping its
    // own normal, the face normal without normals; the first snapshot with packed normals) and
    // a mesh-data source over the same arrays (normals as three floats). Null for other shapes.
    const void* geometryOf(int shape) const;
    const IMeshDataSource* instanceOf(int shape) const;

    // The IShadeContext tracer: at most hitsPerCall entries (and the record's capacity).
    void trace(const TraceQuery& query, TraceHits& hits) const;
    // The same over the caller's scratch: thread-safe, and allocation-free once scratch has grown.
    void trace(const TraceQuery& query, TraceHits& hits, std::vector<SceneHit>& scratch) const;
    int hitsPerCall = TraceHits::kCapacity;

private:
    struct Entry {
        Shape shape;
        AffineTm worldToObject;
        float normalMatrix[3][3];  // inverse transpose of the linear part
        std::shared_ptr<const SceneMeshDescription> described;
    };
    void intersectShape(int index, const PrecisePos& origin, const Dir& direction, double tMin, double tMax,
                        std::vector<SceneHit>& out) const;
    std::vector<Entry> m_shapes;
};

// The cube [-1, 1]^3 as a mesh of 12 triangles facing out: flat (each face's corners with its
// normal) or smooth (corner normals along the position). UVs per face.
Shape cubeMesh(bool smooth);
// The box [-1, 1]^3 as a mesh of 10 triangles whose faces look in, open at the top (+z): its
// inner corners are concave for its own normals. UVs per face. Its object is handle.
Shape openBoxMesh(OpaqueHandle handle = OpaqueHandle::empty());
// The unit sphere as a mesh of rings x segments quads (triangles at the poles), smooth normals.
Shape sphereMesh(int rings, int segments);

// A unit normal in the two floats of a snapshot's packed normals.
CompressedNormal packNormal(const Dir& n);

// The inverse of an affine transform (adjugate over determinant).
AffineTm inverseOf(const AffineTm& tm);
// A transform that scales uniformly, then translates.
AffineTm scaleTranslate(float scale, float tx, float ty, float tz);

}  // namespace tintwork::testing
