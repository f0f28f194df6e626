// Culling volumes: an axis-aligned box carried through an affine transform and reduced to a
// box with orthonormal axes, which tests overlap with another by separating axes; and a view
// volume of four side planes and a near plane, which tests points, spheres and boxes.
#pragma once

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/static_array.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class VERRIN_API OrientedBoundingBox {
public:
    // A transform that is singular, not finite or of zero scale gives a box of zero size at
    // the transformed center, with the identity rotation.
    OrientedBoundingBox(const BoundingBox<Pos>& box, const AffineTm& tm);

    // Touching boxes intersect.
    bool intersects(const OrientedBoundingBox& other) const;

    const Pos& center() const noexcept { return m_center; }
    const StaticArray<float, 3>& halfExtents() const noexcept { return m_halfExtents; }
    // The box's axes are the columns.
    const Matrix33& rotation() const noexcept { return m_rotation; }

private:
    Pos m_center;
    StaticArray<float, 3> m_halfExtents = {};
    Matrix33 m_rotation;
};

class VERRIN_API Frustum {
public:
    // Side planes through consecutive corners, meeting at origin when apex is set (a pyramid),
    // otherwise parallel to direction (a prism); the near plane passes through origin facing
    // direction. A margin moves every plane outward. Coincident corners give NaN planes, and
    // then every test is false.
    Frustum(const StaticArray<Pos, 4, int>& corners, bool apex, const Pos& origin, const Dir& direction,
            const Optional<float>& margin = {});

    bool isPointInside(const Pos& p) const;
    bool isSphereIntersection(const Pos& center, float radius) const;
    bool isAabbIntersection(const BoundingBox<Pos>& box) const;
    bool isAabbInside(const BoundingBox<Pos>& box) const;

    // (nx, ny, nz, d): inside where n . p + d >= 0. Sides 0 to 3 in corner order, then near.
    const StaticArray<Float4, 5>& planes() const noexcept { return m_planes; }

private:
    StaticArray<Float4, 5> m_planes;
};

}  // namespace Verrin
