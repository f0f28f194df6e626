// The triangles of a mesh as the scatter core reads its targets and include/exclude areas: one
// record per triangle of every geometry, in object space or through a transform, with normals,
// tangents and the default texture coordinates.
#pragma once

#include <array>

#include "sources/ScatterCore/scatter_misc.h"
#include "sources/VerrinLib/common/stack.h"

namespace nebx {

class BLASWrapper;

// A top-level instance's transform: the images of the x, y and z axes, then the translation.
struct ScatterTransform {
    float x[3], y[3], z[3], t[3];
};

using ScatterTriangles = Verrin::Stack<Verrin::Scatter::ScatterTriangle>;

// Replaces the list by the mesh's triangles, geometry after geometry in index order; each record's
// primitive id is the list's triangle count. Without a transform positions and normals are taken as
// stored. A geometry that cannot be read, or a triangle whose indices lie outside its vertices,
// gives zero records.
void collectScatterTriangles(const BLASWrapper& blas, const ScatterTransform* transform,
                             ScatterTriangles& out);

// The tangent at a vertex of normal n on a triangle with edges e1, e2 and UV deltas d1, d2 (u, v):
// along the UV direction in the plane normal to n, with n's length; without usable UVs a unit
// vector perpendicular to n (zero for a zero normal).
std::array<float, 3> computeTriangleTangent(const std::array<float, 3>& n, const std::array<float, 3>& e1,
                                            const std::array<float, 3>& e2, const std::array<float, 2>& d1,
                                            const std::array<float, 2>& d2);

}  // namespace nebx
