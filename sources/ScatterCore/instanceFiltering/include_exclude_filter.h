// Include and exclude areas drawn by splines and meshes, projected along a world axis: an
// include area keeps what lies inside it or near it, an exclude area removes it; between an
// area's near and far distances the area fades, thinning the instances and scaling them.
#pragma once

#include "sources/ScatterCore/instanceFiltering/instance_filter.h"
#include "sources/ScatterCore/mesh_scatter.h"
#include "sources/VerrinLib/geometry/bvh.h"

namespace Verrin::Scatter {

struct LineSegment2 {
    Vector2 start;
    Vector2 delta;  // to the end point
};

// A projected triangle with what its inside test needs: the edges from the first corner and
// the Gram determinant of the two.
struct SearchTriangle2 {
    StaticArray<Vector2, 3> corners;
    Vector2 edge1, edge2;
    float e11 = 0, e12 = 0, e22 = 0;
    float determinant = 0;
};

// The area's weight at distance g: 1 inside an include area fading to 0 at its far distance,
// the reverse for an exclude area. An area without a falloff band (far - near within 1e-6)
// has the hard edge at its far distance. A mode outside include and exclude raises the stop
// exception.
float areaFalloff(AreaModifier::Mode mode, float g, float nearDistance, float farDistance);

// The point with the coordinate of the projection axis (0 x, 1 y, 2 z) dropped.
Vector2 projectToArea(const Pos& p, uint8_t axis) noexcept;

class IncludeExcludeFilter final : public IInstanceFilter {
public:
    // Builds the areas' search structures when the generation has triangles and there is at
    // least one area; otherwise the filter keeps every instance. The area lists must outlive
    // the filter.
    IncludeExcludeFilter(const Stack<MeshTriangle>& triangles, const Stack<SplineModifier>& splineAreas,
                         const Stack<MeshModifier>& meshAreas);

    // Rejects by the combined falloff's scale and density; a kept instance's scale multiplier
    // takes the scale factor.
    bool apply(InstanceData& instance) const override;

    struct SplineArea {
        Stack<LineSegment2> segments;
        Bvh<Vector2> bvh;
    };
    struct MeshArea {
        Stack<SearchTriangle2> triangles;
        Bvh<Vector2> bvh;
    };

private:
    // The area's distance to the point: -inf inside a mesh area, +inf beyond the search radius.
    float distance(const AreaModifier& area, const SplineArea* spline, const MeshArea* mesh,
                   const Vector2& p) const;

    const Stack<SplineModifier>& m_splineAreas;
    const Stack<MeshModifier>& m_meshAreas;
    Stack<SplineArea> m_splines;
    Stack<MeshArea> m_meshes;
    bool m_built = false;
};

}  // namespace Verrin::Scatter
