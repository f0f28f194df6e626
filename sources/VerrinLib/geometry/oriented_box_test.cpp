/*
 * Checks the two culling volumes against results that can be worked out by hand. The box tests
 * drive the constructor through its uniform, decomposed and degenerate paths, then place pairs of
 * boxes just within and just beyond the distance at which an axis separates them. The frustum
 * tests share one square pyramid with its apex at the origin, and a prism covers parallel sides.
 * NaN input and coincident corners are expected to fail the tests they reach.
 */
#include "sources/VerrinLib/geometry/oriented_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace oriented_box_tests {

using Verrin::AffineTm;
using Verrin::BoundingBox;
using Verrin::Dir;
using Verrin::Float4;
using Verrin::Frustum;
using Verrin::OrientedBoundingBox;
using Verrin::Pos;

constexpr float kTolerance = 1e-5f;
// Half-extents of 1 make the expected extents equal to the scale of the transform.
const BoundingBox<Pos> kUnitBox{{-1, -1, -1}, {1, 1, 1}};

// The fourth number of each row is the translation.
AffineTm rows(Float4 a, Float4 b, Float4 c) { return AffineTm{{a, b, c}}; }

// Compares center, extents and rotation within the tolerance. A NaN never passes EXPECT_NEAR, so
// cases with a NaN center cannot come through here.
void expectBox(const OrientedBoundingBox& box, Pos center, Dir half, const Verrin::Matrix33& rotation,
               const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(box.center().x, center.x, kTolerance);
    EXPECT_NEAR(box.center().y, center.y, kTolerance);
    EXPECT_NEAR(box.center().z, center.z, kTolerance);
    EXPECT_NEAR(box.halfExtents()[0], half.x, kTolerance);
    EXPECT_NEAR(box.halfExtents()[1], half.y, kTolerance);
    EXPECT_NEAR(box.halfExtents()[2], half.z, kTolerance);
    for (int i = 0; i < 3; ++i) {
        const Dir& actual = box.rotation().rows[i];
        const Dir& expected = rotation.rows[i];
        EXPECT_NEAR(actual.x, expected.x, kTolerance) << "row " << i;
        EXPECT_NEAR(actual.y, expected.y, kTolerance) << "row " << i;
        EXPECT_NEAR(actual.z, expected.z, kTolerance) << "row " << i;
    }
}

TEST(OrientedBoundingBox, TransformsGiveCenterExtentsAndAxes) {
    const Verrin::Matrix33 identity;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        AffineTm tm;
        Pos center;
        Dir half;
        Verrin::Matrix33 rotation;
    };
    // Equal row lengths take the uniform path, as in the scale 2, sheared and all-zero cases. The
    // others reach the general path, where a zero determinant or a NaN ends the work with zero
    // extents.
    const Case cases[] = {
        {"uniform scale 2, moved",
         rows({2, 0, 0, 5}, {0, 2, 0, 0}, {0, 0, 2, 0}),
         {5, 0, 0},
         {2, 2, 2},
         identity},
        {"scale 1, 2, 3", rows({1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}), {0, 0, 0}, {1, 2, 3}, identity},
        {"third row zero", rows({1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 0, 3}), {1, 2, 3}, {0, 0, 0}, identity},
        {"all rows zero", rows({0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}), {1, 0, 0}, {0, 0, 0}, identity},
        // Equal row lengths take the uniform path: the rows stay as they are, not orthogonalised.
        {"sheared, equal rows",
         rows({1, 0, 0, 0}, {0.6f, 0.8f, 0, 0}, {0, 0, 1, 0}),
         {0, 0, 0},
         {1, 1, 1},
         Verrin::Matrix33{{{1, 0, 0}, {0.6f, 0.8f, 0}, {0, 0, 1}}}},
        {"not finite", rows({nan, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}), {nan, 0, 0}, {0, 0, 0}, identity},
    };
    for (const Case& c : cases) {
        const OrientedBoundingBox box(kUnitBox, c.tm);
        // The center cannot be compared, so this case checks that the extent stayed zero and the
        // rotation stayed the identity.
        if (std::isnan(c.center.x)) {
            EXPECT_EQ(box.halfExtents()[0], 0.f) << c.what;
            EXPECT_EQ(box.rotation().rows[0].x, 1.f) << c.what;
            continue;
        }
        expectBox(box, c.center, c.half, c.rotation, c.what);
    }
}

// A rotation about z by 90 degrees with scale (1, 2, 3): the axes come out orthonormal and the
// extents along them are the scaled ones.
TEST(OrientedBoundingBox, NonUniformTransformIsDecomposed) {
    // The squared row lengths are 4, 1 and 9, so this takes the general path. The box center (1,
    // 1, 1) maps to (1 - 2, 1, 3) = (-1, 1, 3).
    const AffineTm tm = rows({0, -2, 0, 1}, {1, 0, 0, 0}, {0, 0, 3, 0});
    const OrientedBoundingBox box(BoundingBox<Pos>{{0, 0, 0}, {2, 2, 2}}, tm);
    expectBox(box, {-1, 1, 3}, {1, 2, 3}, Verrin::Matrix33{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}, "rotated");
}

TEST(OrientedBoundingBox, SeparatingAxes) {
    const auto at = [](float x, float y = 0) {
        return OrientedBoundingBox(kUnitBox, rows({1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, 0}));
    };
    EXPECT_TRUE(at(0).intersects(at(2)));  // touching
    EXPECT_FALSE(at(0).intersects(at(2.001f)));
    EXPECT_TRUE(at(3).intersects(at(3)));
    // Offset along both x and y: 2.1 exceeds the reach of 2 on the first face axis already.
    EXPECT_FALSE(at(0).intersects(at(2.1f, 2.1f)));
    // A box turned 45 degrees about z reaches sqrt(2) along x: a cross axis does not separate.
    const float c = std::sqrt(0.5f);
    const auto turned = [&](float x, float y) {
        return OrientedBoundingBox(kUnitBox, rows({c, -c, 0, x}, {c, c, 0, y}, {0, 0, 1, 0}));
    };
    // The reach along x is 1 + 1.414 = 2.414, so 2.4 still overlaps and 2.45 does not.
    EXPECT_TRUE(at(0).intersects(turned(2.4f, 0)));
    EXPECT_FALSE(at(0).intersects(turned(2.45f, 0)));
    // Both boxes have the axis (0.707, 0.707, 0). The offset measures 4.1 along it, against a
    // reach of 2, although 2.9 along x alone would look close to touching.
    EXPECT_FALSE(turned(0, 0).intersects(turned(2.9f, 2.9f)));
    // Degenerate boxes are points: equal points touch.
    const OrientedBoundingBox point(kUnitBox, rows({0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}));
    EXPECT_TRUE(point.intersects(point));
    // The point lies at (1, 0, 0), on the face of the box at the origin; from the box at 2.5 it is
    // 1.5 away, more than the half-extent 1.
    EXPECT_TRUE(point.intersects(at(0)));
    EXPECT_FALSE(point.intersects(at(2.5f)));
}

// Corners at z = 1 and the apex at the origin give sides at 45 degrees, where |x| and |y| equal z.
Frustum pyramid(Verrin::Optional<float> margin = {}) {
    const Verrin::StaticArray<Pos, 4, int> corners{{{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}};
    return Frustum(corners, true, Pos{0, 0, 0}, Dir{0, 0, 1}, margin);
}

TEST(Frustum, PlanesOfAPyramid) {
    const float h = std::sqrt(0.5f);
    // Side 0 joins the corners with y = -1: its cross product is (0, 2, 2), which normalises to
    // (0, h, h) and already faces the opposite corner.
    const Float4 expected[] = {{0, h, h, 0}, {-h, 0, h, 0}, {0, -h, h, 0}, {h, 0, h, 0}, {0, 0, 1, 0}};
    const Frustum f = pyramid();
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(f.planes()[i].x, expected[i].x, kTolerance) << "plane " << i;
        EXPECT_NEAR(f.planes()[i].y, expected[i].y, kTolerance) << "plane " << i;
        EXPECT_NEAR(f.planes()[i].z, expected[i].z, kTolerance) << "plane " << i;
        EXPECT_NEAR(f.planes()[i].w, expected[i].w, kTolerance) << "plane " << i;
    }
}

TEST(Frustum, PointsSpheresAndBoxes) {
    const Frustum f = pyramid();
    EXPECT_TRUE(f.isPointInside({0, 0, 5}));
    EXPECT_FALSE(f.isPointInside({0, 0, -1}));
    EXPECT_FALSE(f.isPointInside({3, 0, 1}));
    // On side 1 the point gives -3h + h = -1.414, and the margin 2 raises that to 0.586. At x = 6
    // the sum is -3.536 + 2, still negative.
    EXPECT_TRUE(pyramid(2.f).isPointInside({3, 0, 1}));
    EXPECT_FALSE(pyramid(2.f).isPointInside({6, 0, 1}));
    // The near plane decides both spheres: -0.5 + 1 is positive, -1.5 + 1 is not.
    EXPECT_TRUE(f.isSphereIntersection({0, 0, -0.5f}, 1));
    EXPECT_FALSE(f.isSphereIntersection({0, 0, -1.5f}, 1));
    const BoundingBox<Pos> straddling{{0.5f, -0.5f, 1}, {1.5f, 0.5f, 2}};
    EXPECT_TRUE(f.isAabbIntersection(straddling));
    EXPECT_FALSE(f.isAabbInside(straddling));
    const BoundingBox<Pos> within{{-0.5f, -0.5f, 2}, {0.5f, 0.5f, 3}};
    EXPECT_TRUE(f.isAabbInside(within));
    EXPECT_TRUE(f.isAabbIntersection(within));
    EXPECT_FALSE(f.isAabbIntersection({{4, 0, 1}, {5, 1, 2}}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(f.isPointInside({nan, 0, 5}));
    // The NaN reaches the box center and from there the plane sums, even where the normal's x is
    // 0, because 0 times NaN is NaN.
    EXPECT_FALSE(f.isAabbIntersection({{nan, 0, 1}, {1, 1, 2}}));
}

// A prism along its direction: side planes through the corner edges, the near plane at the
// origin. Coincident corners make NaN planes, which reject everything.
TEST(Frustum, PrismAndDegenerateCorners) {
    const Verrin::StaticArray<Pos, 4, int> square{{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}};
    const Frustum prism(square, false, Pos{0, 0, 0}, Dir{0, 0, 1});
    // There is no far plane, so z = 100 is still inside.
    EXPECT_TRUE(prism.isPointInside({0.9f, 0.9f, 100}));
    EXPECT_FALSE(prism.isPointInside({1.1f, 0, 100}));
    EXPECT_FALSE(prism.isPointInside({0, 0, -0.1f}));
    // Corners 0 and 1 coincide, so the first cross product is zero and its normal becomes 0 / 0.
    // Not even a sphere of radius 100 gets past that plane.
    const Verrin::StaticArray<Pos, 4, int> collapsed{{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {-1, 1, 1}}};
    const Frustum degenerate(collapsed, true, Pos{0, 0, 0}, Dir{0, 0, 1});
    EXPECT_FALSE(degenerate.isPointInside({0, 0, 5}));
    EXPECT_FALSE(degenerate.isSphereIntersection({0, 0, 5}, 100));
    EXPECT_FALSE(degenerate.isAabbIntersection({{-9, -9, -9}, {9, 9, 9}}));
}

}  // namespace oriented_box_tests
