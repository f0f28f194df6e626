// The slope, camera and include/exclude filters, one instance at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sources/ScatterCore/instanceFiltering/camera_clipping_filter.h"
#include "sources/ScatterCore/instanceFiltering/include_exclude_filter.h"
#include "sources/ScatterCore/instanceFiltering/slope_limitation_filter.h"
#include "sources/ScatterCore/scatter_core.h"
#include "sources/ScatterCore/testdata/configuration_values.h"
#include "sources/ScatterCore/testdata/filter_inputs.h"
#include "sources/ScatterCore/testdata/started_core.h"

namespace instance_filters_test {

using namespace Verrin;
using namespace Verrin::Scatter;
using namespace Verrin::Scatter::testing;
using Mode = AreaModifier::Mode;

constexpr float kPi = 3.14159265358979f;
constexpr float kInf = std::numeric_limits<float>::infinity();

using InstanceFiltersTest = StartedCoreTest;

// ---- Slope limitation.

SlopeSettings slope(UpVectorMode mode, float from, float to) {
    // Cosine falls as the angle grows from 0 to pi, so the larger angle gives the minimum cosine
    // and the smaller one the maximum. For 0 and 45 degrees the limits are about 0.707 and 1.
    // Sorting here lets the cases pass the angles in either order.
    return {mode, std::cos(std::max(from, to)), std::cos(std::min(from, to))};
}

// One target whose z column is zAxis, one triangle whose normal leans by the angle from z
// towards x.
struct SlopeScene {
    explicit SlopeScene(float lean, const Dir& zAxis = {0, 0, 1, 0}) {
        MeshTarget& t = targets.emplace();
        // The third column of the matrix is the target's z axis, which the filter takes as up in
        // Local mode. Its length is kept as given, so a case can pass a scaled axis.
        t.currentObjectToWorld.rows[0].z = zAxis.x;
        t.currentObjectToWorld.rows[1].z = zAxis.y;
        t.currentObjectToWorld.rows[2].z = zAxis.z;
        triangles.add(meshTriangle({std::sin(lean), 0, std::cos(lean), 0}));
        // Points at triangle 0, the one added above. Without a trianglePoint the filter would keep
        // the instance before looking at any normal.
        instance.trianglePoint = TrianglePoint{0, 0.2f, 0.3f};
    }
    // Builds a new filter from the lists as they stand, so a test may alter the triangles or
    // targets before calling this.
    bool keeps(const SlopeSettings& s) {
        return SlopeLimitationFilter(targets, triangles, s).apply(instance);
    }
    Stack<MeshTarget> targets;
    Stack<MeshTriangle> triangles;
    InstanceData instance;
};

TEST_F(InstanceFiltersTest, SlopeLimitationKeepsNormalsWithinTheAngles) {
    struct Case {
        const char* what;
        UpVectorMode mode;
        float lean, from, to;
        Dir zAxis;
        bool kept;
    };
    const float deg = kPi / 180;
    // A row is kept when the cosine between up and the normal lies within the limits. For the
    // target on its side, up is (1, 0, 0) and the normal (0, 0, 1): the cosine 0 is below cos 45 =
    // 0.707, so the instance goes. For "local, cm, within", the axis of length 0.01 is normalised
    // first, and cos 40 = 0.766 lies between cos 90 = 0 and cos 30 = 0.866.
    const Case cases[] = {
        {"within [0, 45]", UpVectorMode::World, 30 * deg, 0, 45 * deg, {0, 0, 1, 0}, true},
        {"too steep", UpVectorMode::World, 60 * deg, 0, 45 * deg, {0, 0, 1, 0}, false},
        {"too flat", UpVectorMode::World, 10 * deg, 90 * deg, 20 * deg, {0, 0, 1, 0}, false},
        {"the angles in either order", UpVectorMode::World, 30 * deg, 45 * deg, 0, {0, 0, 1, 0}, true},
        {"local: the target lies on its side", UpVectorMode::Local, 0, 0, 45 * deg, {1, 0, 0, 0}, false},
        {"world ignores the target", UpVectorMode::World, 0, 0, 45 * deg, {1, 0, 0, 0}, true},
        // A scaled target slopes as it stands: its scale neither steepens nor flattens a normal
        // (an unnormalised up of length 2 made cos 70 = 0.34 pass as 0.68 and flat ground fail).
        {"local, scaled by 2", UpVectorMode::Local, 70 * deg, 0, 60 * deg, {0, 0, 2, 0}, false},
        {"local, unscaled", UpVectorMode::Local, 70 * deg, 0, 60 * deg, {0, 0, 1, 0}, false},
        {"local, scaled by 2, flat", UpVectorMode::Local, 0, 0, 60 * deg, {0, 0, 2, 0}, true},
        {"local, scaled by 2, within", UpVectorMode::Local, 50 * deg, 0, 60 * deg, {0, 0, 2, 0}, true},
        {"local, cm, flat", UpVectorMode::Local, 0, 0, 20 * deg, {0, 0, 0.01f, 0}, true},
        {"local, cm, too flat", UpVectorMode::Local, 10 * deg, 30 * deg, 90 * deg, {0, 0, 0.01f, 0}, false},
        {"local, cm, within", UpVectorMode::Local, 40 * deg, 30 * deg, 90 * deg, {0, 0, 0.01f, 0}, true},
    };
    for (const Case& c : cases) {
        SlopeScene scene(c.lean, c.zAxis);
        EXPECT_EQ(scene.keeps(slope(c.mode, c.from, c.to)), c.kept) << c.what;
    }
}

TEST_F(InstanceFiltersTest, SlopeLimitationOverEveryAngleReadsNothing) {
    // No triangles to read and an up mode that exists nowhere: 0 to pi keeps without looking.
    const Stack<MeshTarget> targets;
    const Stack<MeshTriangle> triangles;
    InstanceData instance;
    // Triangle 12 does not exist in the empty list, so reading its normal would be out of bounds.
    // The limits 1 and -1 are 2 apart, and the filter returns on that before it touches the
    // triangle or the up mode.
    instance.trianglePoint = TrianglePoint{12, 0.5f, 0.5f};
    EXPECT_TRUE(SlopeLimitationFilter(targets, triangles, slope(static_cast<UpVectorMode>(9), 0, kPi))
                    .apply(instance));
    // The same full range with the angles swapped, which slope() sorts into the same limits.
    EXPECT_TRUE(
        SlopeLimitationFilter(targets, triangles, slope(UpVectorMode::World, kPi, 0)).apply(instance));
}

TEST_F(InstanceFiltersTest, SlopeLimitationKeepsNanNormalsAndStopsOnUnknownUpModes) {
    SlopeScene scene(0);
    // One NaN component is enough: even multiplied by the 0 in up's x it makes the dot product
    // NaN, and both limit comparisons are then false.
    scene.triangles[0].normals[0].x = std::nanf("");
    EXPECT_TRUE(scene.keeps(slope(UpVectorMode::World, 0, 0.1f)));
    SlopeScene plain(0);
    // The range up to 0.1 radians is narrow on purpose: with 0 to pi the filter would return
    // before the switch that rejects the mode. The 44 in the text is the constant the filter hands
    // to throwStopException.
    EXPECT_EQ(stopText([&] { plain.keeps(slope(static_cast<UpVectorMode>(2), 0, 0.1f)); }),
              "VERRIN_STOP @ ScatterCore/instanceFiltering/SlopeLimitationFilter(44)");
}

// ---- Camera clipping.

// At the origin looking along +z; corners one unit ahead, a square of side 2.
ScatterCamera camera(CameraProjection projection) {
    ScatterCamera c;
    c.origin = {0, 0, 0, 0};
    c.direction = {0, 0, 1, 0};
    c.projection = projection;
    // Seen from the origin these corners span 45 degrees to each side, so at depth z the
    // perspective view reaches from -z to z in x and in y.
    c.corners = {Pos{-1, -1, 1, 0}, Pos{1, -1, 1, 0}, Pos{1, 1, 1, 0}, Pos{-1, 1, 1, 0}};
    // For a parallel camera the corners lie in the plane of the origin, and the view is the same
    // square of side 2 at every depth.
    if (projection == CameraProjection::Parallel)
        for (Pos& p : c.corners) p.z = 0;
    // The spherical cases rest on this angle: 90 degrees in full, so 45 to either side of the
    // direction.
    c.fieldOfView = kPi / 2;
    return c;
}

// Leaving out nearFar gives settings without a distance band, so that the view volume alone
// decides.
CameraClippingSettings clipping(float extend, Optional<CameraClippingSettings::NearFar> nearFar = {}) {
    CameraClippingSettings s;
    s.extendView = extend;
    s.nearFar = nearFar;
    return s;
}

// Uses the instance's own position as the position to test; the test of the position function
// further down passes a different one.
bool keeps(const CameraClippingSettings& s, const ScatterCamera& c, const Pos& p) {
    InstanceData instance = instanceAt(p);
    return CameraClippingFilter(s, c, [](const InstanceData& i) { return i.position; }).apply(instance);
}

TEST_F(InstanceFiltersTest, CameraClippingKeepsWhatTheViewVolumeHolds) {
    struct Case {
        const char* what;
        CameraProjection projection;
        float extend;
        Pos p;
        bool kept;
    };
    // At depth 20 the perspective view ends at x = 20. The point at x = 25 lies 5 / sqrt(2) = 3.5
    // from the slanted side, within an extension of 10, while x = 50 lies 30 / sqrt(2) = 21.2 away
    // and goes. For the 45 degree cone, (1.5, 0, 0.2) is 1.3 / sqrt(2) = 0.92 outside, so an
    // extension of 1 just takes it in. The point at depth 100 shows that without nearFar there is
    // no far limit.
    const Case cases[] = {
        {"perspective, ahead", CameraProjection::Perspective, 0, {0.5f, 0, 2, 0}, true},
        {"perspective, far ahead", CameraProjection::Perspective, 0, {90, 0, 100, 0}, true},
        {"perspective, aside", CameraProjection::Perspective, 0, {25, 0, 20, 0}, false},
        {"perspective, aside within the extension", CameraProjection::Perspective, 10, {25, 0, 20, 0}, true},
        {"perspective, beyond the extension", CameraProjection::Perspective, 10, {50, 0, 20, 0}, false},
        {"perspective, behind", CameraProjection::Perspective, 0, {0, 0, -1, 0}, false},
        {"parallel, ahead", CameraProjection::Parallel, 0, {0.9f, -0.9f, 50, 0}, true},
        {"parallel, aside", CameraProjection::Parallel, 0, {2, 0, 50, 0}, false},
        {"spherical, inside the cone", CameraProjection::Spherical, 0, {0.5f, 0, 1, 0}, true},
        {"spherical, outside the cone", CameraProjection::Spherical, 0, {1.5f, 0, 0.2f, 0}, false},
        {"spherical, within the extension", CameraProjection::Spherical, 1, {1.5f, 0, 0.2f, 0}, true},
        {"spherical, at the apex", CameraProjection::Spherical, 0, {0, 0, 0, 0}, true},
        {"other kinds clip nothing", CameraProjection::Other, 0, {0, 0, -100, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keeps(clipping(c.extend), camera(c.projection), c.p), c.kept) << c.what;
}

TEST_F(InstanceFiltersTest, CameraClippingNearAndFarWidenByTheExtension) {
    // Extend 10, near 5 and far 100 give limits 0 and 110.
    const ScatterSettings s =
        buildScatterSettings(kestrix::testing::ConfigurationValues()
                                 .set(u"common.cameraClipping.enabled", true)
                                 .set(u"common.cameraClipping.extendView", 10.0f)
                                 .set(u"common.cameraClipping.nearFarClipping.enabled", true)
                                 .set(u"common.cameraClipping.nearFarClipping.nearDistance", 5.0f)
                                 .set(u"common.cameraClipping.nearFarClipping.farDistance", 100.0f)
                                 .native());
    // Fatal on failure, since the lines below dereference cameraClipping.
    ASSERT_TRUE(s.cameraClipping && s.cameraClipping->nearFar);
    const ScatterCamera c = camera(CameraProjection::Perspective);
    // Depth 2 is nearer than the configured 5 and depth 109 is beyond the configured 100, so both
    // pass just because of the widening; 115 is past the widened limit as well.
    EXPECT_TRUE(keeps(*s.cameraClipping, c, {0, 0, 2, 0}));
    EXPECT_TRUE(keeps(*s.cameraClipping, c, {0, 0, 109, 0}));
    EXPECT_FALSE(keeps(*s.cameraClipping, c, {0, 0, 115, 0}));
    // The band alone for other kinds; a NaN distance is outside it.
    const CameraClippingSettings band = clipping(0, CameraClippingSettings::NearFar{5, 10});
    const ScatterCamera other = camera(CameraProjection::Other);
    EXPECT_FALSE(keeps(band, other, {0, 0, 4, 0}));
    // The point lies sideways, at depth 0 along the viewing direction, but 6 from the origin. That
    // it is kept shows the band measures straight distance from the camera and not depth.
    EXPECT_TRUE(keeps(band, other, {0, 6, 0, 0}));
    EXPECT_FALSE(keeps(band, other, {0, 0, 11, 0}));
    EXPECT_FALSE(keeps(band, other, {std::nanf(""), 0, 6, 0}));
}

TEST_F(InstanceFiltersTest, CameraClippingWithoutUsableCornersHasNoFrustum) {
    // Two ways to spoil the corners: two that coincide, and one with a NaN coordinate.
    ScatterCamera twoEqual = camera(CameraProjection::Perspective);
    twoEqual.corners[2] = twoEqual.corners[1];
    ScatterCamera nan = camera(CameraProjection::Perspective);
    nan.corners[0].x = std::nanf("");
    for (const ScatterCamera& c : {twoEqual, nan}) {
        // The point is behind the camera and would be clipped by a working frustum, so keeping it
        // shows that no frustum test took place.
        EXPECT_TRUE(keeps(clipping(0), c, {100, 0, -100, 0}));
        // The distance band still applies without a frustum: the point is about 141 from the
        // origin, beyond the limit of 10.
        EXPECT_FALSE(keeps(clipping(0, CameraClippingSettings::NearFar{0, 10}), c, {100, 0, -100, 0}));
    }
    // A projection value outside the known kinds must stop instead of passing as Other, which
    // clips nothing.
    EXPECT_EQ(stopText([] { keeps(clipping(0), camera(static_cast<CameraProjection>(4)), {}); }),
              "VERRIN_STOP @ ScatterCore/instanceFiltering/CameraClippingFilter(64)");
}

TEST_F(InstanceFiltersTest, CameraClippingAsksThePositionFunction) {
    // The instance was scattered off-screen, but its final transform moves it into view.
    InstanceData instance = instanceAt({100, 0, -100, 0});
    const ScatterCamera c = camera(CameraProjection::Perspective);
    const CameraClippingSettings s = clipping(0);
    // A filter that read the instance's own position would refuse it, as that point is behind the
    // camera.
    EXPECT_TRUE(CameraClippingFilter(s, c, [](const InstanceData&) {
                    return Pos{0, 0, 5, 0};
                }).apply(instance));
}

// ---- Include and exclude areas.

struct AreaScene {
    // One triangle is there from the start because the filter consults no area when the triangle
    // list is empty; a test further down clears it to show that.
    Stack<MeshTriangle> triangles{meshTriangle({0, 0, 1, 0})};
    Stack<SplineModifier> splines;
    Stack<MeshModifier> meshes;

    // Kept, and the instance's scale factor.
    std::pair<bool, float> apply(const Pos& p, float densityRandom = 0) const {
        // The filter writes the scale into the instance it is given, so each call starts from a
        // new one and no factor carries over from the call before.
        InstanceData instance = instanceAt(p, densityRandom);
        const bool kept = IncludeExcludeFilter(triangles, splines, meshes).apply(instance);
        // The falloff has to scale x and z alike, which is why returning x alone is enough.
        EXPECT_EQ(instance.scaleMultiplier.x, instance.scaleMultiplier.z);
        return {kept, instance.scaleMultiplier.x};
    }
};

TEST_F(InstanceFiltersTest, AreasKeepRemoveAndScaleByTheirFalloff) {
    const Pos a{0, 0, 0, 0}, b{10, 0, 0, 0};
    MeshModifier diagonal = squareArea(Mode::Include, 0, 0);
    diagonal.triangles.removeLast();  // (0, 0), (1, 0), (1, 1)
    struct Case {
        const char* what;
        Stack<SplineModifier> splines;
        Stack<MeshModifier> meshes;
        Pos p;
        float densityRandom;
        bool kept;
        float scale;
    };
    // Scales follow the distance. Past the spline's end, (13, 4) is nearest to (10, 0), at sqrt(9
    // + 16) = 5, which in a band of 0 to 10 gives 1 - 5 / 10 = 0.5. The point 1 below the square's
    // edge gets 0.5 from a band of 0 to 2. In the last row the include mesh gives 1 and the
    // exclude line, 1 away in a band of 0 to 2, gives 0.5, so 0.5 remains. The random values 0.24
    // and 0.26 sit on either side of the density limit at the same point.
    const Case cases[] = {
        {"only an exclude area, beyond its far distance",
         {splineArea(Mode::Exclude, 0, 5, a, b)},
         {},
         {5, 20, 0, 0},
         0.9f,
         true,
         1},
        {"on an exclude spline", {splineArea(Mode::Exclude, 0, 5, a, b)}, {}, {5, 0, 0, 0}, 0, false, 0},
        {"only an include area, beyond its far distance",
         {splineArea(Mode::Include, 0, 5, a, b)},
         {},
         {5, 20, 0, 0},
         0,
         false,
         0},
        {"include band, half way, random below the density",
         {splineArea(Mode::Include, 0, 10, a, b, 1, 0.5f)},
         {},
         {5, 5, 0, 0},
         0.24f,
         true,
         0.5f},
        {"include band, half way, random above the density",
         {splineArea(Mode::Include, 0, 10, a, b, 1, 0.5f)},
         {},
         {5, 5, 0, 0},
         0.26f,
         false,
         1},
        {"beyond a spline's end", {splineArea(Mode::Include, 0, 10, a, b)}, {}, {13, 4, 0, 0}, 0, true, 0.5f},
        {"inside an include mesh", {}, {squareArea(Mode::Include, 0, 0)}, {0.5f, 0.5f, 7, 0}, 0.99f, true, 1},
        // Beyond the diagonal edge of a lone triangle, still within the triangle's box.
        {"within 0.000999 of its edge", {}, {diagonal}, {0.5f, 0.5009f, 0, 0}, 0, true, 1},
        {"just beyond that", {}, {diagonal}, {0.5f, 0.5011f, 0, 0}, 0, false, 0},
        {"near an include mesh's edge",
         {},
         {squareArea(Mode::Include, 0, 2)},
         {0.5f, -1, 0, 0},
         0,
         true,
         0.5f},
        {"inside an exclude mesh", {}, {squareArea(Mode::Exclude, 0, 2)}, {0.5f, 0.5f, 0, 0}, 0, false, 0},
        {"an exclude area in an include one",
         {splineArea(Mode::Exclude, 0, 2, {0.5f, 0, 0, 0}, {0.5f, 1, 0, 0})},
         {squareArea(Mode::Include, 0, 0)},
         {0.5f, 0.5f, 0, 0},
         0,
         false,
         0},
        {"the exclude band shrinks the include",
         {splineArea(Mode::Exclude, 0, 2, {0.5f, 0, 0, 0}, {0.5f, 1, 0, 0})},
         {squareArea(Mode::Include, 0, 0, 2)},
         {1.5f, 0.5f, 0, 0},
         0,
         true,
         0.5f},
    };
    for (const Case& c : cases) {
        AreaScene scene;
        scene.splines = c.splines;
        scene.meshes = c.meshes;
        const auto [kept, scale] = scene.apply(c.p, c.densityRandom);
        EXPECT_EQ(kept, c.kept) << c.what;
        // The scale is compared for kept instances alone; in rows that are refused the scale
        // column has no effect.
        if (kept) EXPECT_NEAR(scale, c.scale, 1e-5f) << c.what;
    }
}

TEST_F(InstanceFiltersTest, AreasProjectAlongTheirAxis) {
    struct Case {
        // Index of the coordinate that is ignored: 0 for x, 1 for y, 2 for z.
        uint8_t axis;
        Pos p;  // the segment runs from (0, 0, 0) to (10, 10, 10)
        bool kept;
    };
    // With axis 2 the point (5, 5, 100) becomes (5, 5), which lies on the projected segment. (5,
    // 100, 5) becomes (5, 100), about 67 away from the diagonal's line and far outside the band of
    // 0 to 1. The other rows repeat this pair for y and x.
    const Case cases[] = {
        {2, {5, 5, 100, 0}, true},  {2, {5, 100, 5, 0}, false}, {1, {5, 100, 5, 0}, true},
        {1, {100, 5, 5, 0}, false}, {0, {100, 5, 5, 0}, true},  {0, {5, 5, 100, 0}, false},
    };
    for (const Case& c : cases) {
        AreaScene scene;
        scene.splines.add(splineArea(Mode::Include, 0, 1, {0, 0, 0, 0}, {10, 10, 10, 0})).projection = c.axis;
        EXPECT_EQ(scene.apply(c.p).first, c.kept)
            << int(c.axis) << " " << c.p.x << " " << c.p.y << " " << c.p.z;
    }
}

TEST_F(InstanceFiltersTest, AreasWithoutTrianglesOrGeometryConsultNothing) {
    AreaScene none;
    // Without triangles even an include area far from the point does not remove it, and the scale
    // stays 1.
    none.triangles = {};
    none.splines.add(splineArea(Mode::Include, 0, 1, {0, 0, 0, 0}, {1, 0, 0, 0}));
    EXPECT_EQ(none.apply({50, 50, 0, 0}), std::make_pair(true, 1.0f));
    // Here the triangle is present, but both exclude areas have lost their geometry. With it they
    // would cover the origin and remove the instance.
    AreaScene empty;
    empty.meshes.add(squareArea(Mode::Exclude, 0, 5)).triangles = {};
    empty.splines.add(splineArea(Mode::Exclude, 0, 5, {}, {})).segments = {};
    EXPECT_EQ(empty.apply({0, 0, 0, 0}), std::make_pair(true, 1.0f));
}

TEST_F(InstanceFiltersTest, AFalloffWithoutABandHasAHardEdge) {
    struct Case {
        Mode mode;
        float g, nearDistance, farDistance, f;
    };
    // Within a band an include area falls from 1 to 0 and an exclude area rises from 0 to 1: at
    // 2.5 in 0 to 10 that is 1 - 0.25 = 0.75 and 0.25. The row with 5.0000005 has the narrowest
    // band a float allows at 5, with the distance exactly at its far end. The infinite distances
    // check that a band of no width gives 0 or 1 and not NaN.
    const Case cases[] = {
        // Equal distances: 0 / 0 before; now the limits the formula tends to.
        {Mode::Include, 5, 5, 5, 0},
        {Mode::Exclude, 5, 5, 5, 1},
        {Mode::Include, 4.9f, 5, 5, 1},
        {Mode::Exclude, 4.9f, 5, 5, 0},
        {Mode::Include, 5.1f, 5, 5, 0},
        {Mode::Exclude, 5.1f, 5, 5, 1},
        {Mode::Include, 5.0000005f, 5, 5.0000005f, 0},
        {Mode::Include, -kInf, 0, 0, 1},
        {Mode::Exclude, -kInf, 0, 0, 0},
        {Mode::Include, kInf, 0, 0, 0},
        {Mode::Exclude, kInf, 0, 0, 1},
        // A band: linear in between, clamped outside.
        {Mode::Include, 2.5f, 0, 10, 0.75f},
        {Mode::Exclude, 2.5f, 0, 10, 0.25f},
        {Mode::Include, -1, 0, 10, 1},
        {Mode::Exclude, 20, 0, 10, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(areaFalloff(c.mode, c.g, c.nearDistance, c.farDistance), c.f)
            << int(c.mode) << " g " << c.g << " near " << c.nearDistance << " far " << c.farDistance;

    // Through the filter: an exclude line of near = far = 3 removes up to 3 away, keeps beyond.
    AreaScene scene;
    scene.splines.add(splineArea(Mode::Exclude, 3, 3, {0, 0, 0, 0}, {10, 0, 0, 0}));
    // Distances 2 and 4 lie on either side of the hard edge at 3, and beyond it the scale is 1 at
    // once, with no transition.
    EXPECT_FALSE(scene.apply({5, 2, 0, 0}).first);
    EXPECT_EQ(scene.apply({5, 4, 0, 0}), std::make_pair(true, 1.0f));
}

// An unknown mode must stop both in a direct call and when it reaches the falloff through the
// filter; the text is the same either way.
TEST_F(InstanceFiltersTest, UnknownAreaModesStop) {
    EXPECT_EQ(stopText([] { areaFalloff(static_cast<Mode>(2), 0, 0, 1); }),
              "VERRIN_STOP @ ScatterCore/ScatterCore(127)");
    AreaScene scene;
    scene.splines.add(splineArea(static_cast<Mode>(3), 0, 1, {0, 0, 0, 0}, {1, 0, 0, 0}));
    EXPECT_EQ(stopText([&] { scene.apply({0, 0, 0, 0}); }), "VERRIN_STOP @ ScatterCore/ScatterCore(127)");
}

TEST_F(InstanceFiltersTest, NearestSegmentsAreFoundAmongMany) {
    // A comb of 500 short segments: the distance to the nearest one decides the falloff.
    AreaScene scene;
    // The reference stays usable because nothing more is added to scene.splines while the comb is
    // being filled.
    SplineModifier& comb = scene.splines.add(splineArea(Mode::Include, 0, 10, {0, 0, 0, 0}, {0, 1, 0, 0}));
    // Starts at 1 because splineArea already made the segment at x = 0. The teeth stand at x = 0,
    // 2, 4 and so on up to 998, each from y = 0 to 1.
    for (int k = 1; k < 500; ++k)
        comb.segments.add(LineSegment{{float(2 * k), 0, 0, 0}, {float(2 * k), 1, 0, 0}});
    struct Case {
        Pos p;
        float scale;
    };
    // x = 501 is midway between the teeth at 500 and 502, at distance 1, which gives 1 - 1 / 10 =
    // 0.9. (100, 4) is 3 above the tip of its tooth and gives 0.7. (998, 0.5) lies on the last
    // tooth and gives 1, so a search that missed the end of the list would fail here.
    for (const Case& c :
         {Case{{501, 0.5f, 0, 0}, 0.9f}, Case{{100, 4, 0, 0}, 0.7f}, Case{{998, 0.5f, 0, 0}, 1}})
        EXPECT_NEAR(scene.apply(c.p).second, c.scale, 1e-5f) << c.p.x;
}

}  // namespace instance_filters_test
