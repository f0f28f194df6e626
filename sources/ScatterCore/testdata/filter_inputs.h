// Inputs for the instance filters' tests: instances at points, triangles and areas.
#pragma once

#include <string>

#include "sources/ScatterCore/mesh_scatter.h"
#include "sources/ScatterCore/testdata/scatter_inputs.h"
#include "sources/VerrinLib/common/exception.h"

namespace Verrin::Scatter::testing {

// The text of the library exception the call raises; empty when it raises none.
template <class F>
std::string stopText(F&& f) {
    try {
        f();
    } catch (const Verrin::Exception& e) {
        return e.what();
    }
    return {};
}

inline InstanceData instanceAt(const Pos& position, float densityRandom = 0) {
    InstanceData i;
    i.position = position;
    i.translationRandom = {densityRandom, 0, 0, 0};
    return i;
}

// A run triangle whose three normals are n.
inline MeshTriangle meshTriangle(const Dir& n) {
    MeshTriangle t;
    t.positions = {Pos{0, 0, 0, 0}, Pos{1, 0, 0, 0}, Pos{0, 1, 0, 0}};
    t.normals = {n, n, n};
    return t;
}

inline SplineModifier splineArea(AreaModifier::Mode mode, float nearDistance, float farDistance,
                                 const Pos& start, const Pos& end, float scale = 1, float density = 1) {
    SplineModifier a;
    a.mode = mode;
    a.nearDistance = nearDistance;
    a.farDistance = farDistance;
    a.scale = scale;
    a.density = density;
    a.segments.add(LineSegment{start, end});
    return a;
}

// The square [0, size] x [0, size] at z = 0, projected along z, as two triangles.
inline MeshModifier squareArea(AreaModifier::Mode mode, float nearDistance, float farDistance,
                               float size = 1) {
    MeshModifier a;
    a.mode = mode;
    a.nearDistance = nearDistance;
    a.farDistance = farDistance;
    a.scale = 1;
    a.density = 1;
    a.triangles.add(makeTriangle({0, 0, 0, 0}, {size, 0, 0, 0}, {size, size, 0, 0}));
    a.triangles.add(makeTriangle({0, 0, 0, 0}, {size, size, 0, 0}, {0, size, 0, 0}));
    return a;
}

}  // namespace Verrin::Scatter::testing
