/*
 * Tests the rounding map on a floor point whose normal is +z, with a context that replays scripted
 * random samples and hits and logs the calls made to it. Most cases compare the bump, or the
 * number of draws and traces, with values worked out from the formulas. The later ones use a real
 * cube scene to check the geometry path against a separate edge cache and to compare threads.
 * Cases that need a separate log or script copy the fixture's context, and those that loop over
 * settings create a new map each time.
 */
#include "sources/Tintwork/maps/round_edges_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sources/Tintwork/geometry_objects.h"
#include "sources/Tintwork/library.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/VerrinLib/verrin_test.h"

namespace round_edges_map_test {

using namespace tintwork::testing;
using kestrix::testing::messageOf;
using Mode = RoundEdgesMap::ExcludeMode;

// Supplies the map under test and a context on object 1. Setting c up in SetUp gives each test
// fresh scripts and logs.
class RoundEdges : public OneMapTest<> {
protected:
    RoundEdges() : OneMapTest(u"Morvek.RoundEdgesMap") {}
    void SetUp() override {
        OneMapTest::SetUp();
        // On object 1 with material "mat".
        c = floorContext(handle(1));
        c.materialName = String(u"mat");
    }
    static OpaqueHandle handle(uint64_t id) { return OpaqueHandle::fromIndex(int64_t(id)); }
    // A wall facing -x at distance, on object and material.
    TraceHit wall(float distance, uint64_t object = 1, const String* material = nullptr) const {
        // The two normals are equal, so the hit counts as flat shaded and the smooth-surface test
        // in evalRaytraced does not apply to it.
        TraceHit h;
        h.normal = h.geometricNormal = Dir{-1, 0, 0, 0};
        // Position and distance must agree: the ray sampler weighs a hit by its position, while
        // continuing past a skipped hit uses its distance.
        h.position = PrecisePos{distance, 0, 0};
        h.object = handle(object);
        // Points into the fixture's own c, so the name stays valid when the hit is used with a
        // copy of the context.
        h.materialName = material ? material : &c.materialName;
        h.distance = distance;
        return h;
    }
    Dir bump() { return map->evalBump(c, nullptr); }

    TestShadeContext c;
};

TEST_F(RoundEdges, DefaultsWithAContextThatHitsNothingGiveAZeroBump) {
    const Dir b = bump();
    EXPECT_EQ(b.x, 0);
    EXPECT_EQ(b.y, 0);
    EXPECT_EQ(b.z, 0);
    // Ten is the default sample count. Each sample draws once and traces once, since a miss leaves
    // nothing to continue from.
    EXPECT_EQ(c.count(Op::traceRay), 10);
    EXPECT_EQ(c.count(Op::generateRandom2), 10);
    const RgbAlpha color = map->evalColor(c, nullptr);
    EXPECT_EQ(color.x, 0);
    EXPECT_EQ(color.w, 1);
    // Not a surface: nothing is traced.
    c.hitKind = HitKind::Environment;
    // Clears the earlier calls, so the zero count below belongs to this evaluation alone.
    c.clearLog();
    EXPECT_EQ(length3(bump()), 0);
    EXPECT_EQ(c.count(Op::traceRay), 0);
}

TEST_F(RoundEdges, ValidatorsClampRadiusSamplesAndStrength) {
    set(u"radius", 0.0f);
    set(u"raytraced_samplesCount", int32_t{0});
    set(u"additionalBumpStrength", 2000.0f);
    // The values are read back from the property data, which shows that the clamping happens when
    // a property is set and not at evaluation.
    EXPECT_EQ(readProperty<float>(*map->getData(), u"radius"), 1e-6f);
    EXPECT_EQ(readProperty<int32_t>(*map->getData(), u"raytraced_samplesCount"), 1);
    EXPECT_EQ(readProperty<float>(*map->getData(), u"additionalBumpStrength"), 999.0f);
    set(u"raytraced_samplesCount", int32_t{150});
    set(u"additionalBumpStrength", -2000.0f);
    EXPECT_EQ(readProperty<int32_t>(*map->getData(), u"raytraced_samplesCount"), 99);
    EXPECT_EQ(readProperty<float>(*map->getData(), u"additionalBumpStrength"), -999.0f);
}

TEST_F(RoundEdges, ARadiusMultiplierOfZeroLeavesOnlyTheAdditionalBump) {
    const EntityHolder<ProbeMap> zero = ProbeMap::make(), extra = ProbeMap::make();
    // A mono of 0 makes the effective radius 0 although the radius property cannot be, so
    // roundingVector skips the edge search.
    zero->mono = MonoAlpha{0, 1};
    // Half a unit at strength 2 gives the lean of (1, 0, 0) used in the expected value.
    extra->bump = Dir{0.5f, 0, 0, 0};
    set(u"radiusMultiplier", ColorOrMap{Rgb{}, zero, true});
    set(u"additionalBump", ColorOrMap{Rgb{}, extra, true});
    set(u"additionalBumpStrength", 2.0f);
    const Dir b = bump();
    EXPECT_EQ(c.count(Op::traceRay), 0);
    // normalise((0, 0, 1) + (1, 0, 0)) - (0, 0, 1).
    EXPECT_NEAR(b.x, std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(b.z, std::sqrt(0.5f) - 1, 1e-6);
}

TEST_F(RoundEdges, AHitParallelToTheFloorContributesNothingAWallDoes) {
    set(u"raytraced_samplesCount", int32_t{1});
    TraceHit parallel = wall(0.005f);
    // The shading normal still faces -x, so the rejection can come only from the geometric normal,
    // whose product with the floor's is -1.
    parallel.geometricNormal = Dir{0, 0, -1, 0};
    c.randomSamples = {Vector2{0, 0.5f}};  // straight along +x, in the tangent plane
    // Copied after the random samples are set and before the script is, so both contexts shoot the
    // same ray and differ only in what it hits.
    TestShadeContext towardsWall = c;
    c.traceScript = {{parallel}};
    EXPECT_EQ(length3(bump()), 0);
    towardsWall.traceScript = {{wall(0.005f)}};
    EXPECT_GT(length3(map->evalBump(towardsWall, nullptr)), 0.01f);
}

TEST_F(RoundEdges, AHitWhoseGeometricNormalIsNotANumberContributesNothing) {
    set(u"raytraced_samplesCount", int32_t{1});
    TraceHit broken = wall(0.005f);
    // Comparisons with such a normal are false, so the hit passes the parallel test and reaches
    // the choice of a bin. It must be dropped there, before a bin index of -1 is used.
    broken.geometricNormal = Dir{std::nanf(""), 0, 0, 0};
    c.randomSamples = {Vector2{0, 0.5f}};
    c.traceScript = {{broken}};
    EXPECT_EQ(length3(bump()), 0);
}

TEST_F(RoundEdges, OtherMaterialsSkipsAndContinuesAndASkippedHitAtDistanceZeroEndsTheSample) {
    set(u"raytraced_samplesCount", int32_t{1});
    set(u"excludeMode", Mode::OtherMaterials);
    c.randomSamples = {Vector2{0, 0.5f}};
    const String other(u"other");
    // The first trace answers with the wall of the other material, 0.004 away, and the
    // continuation with the accepted one at 0.006. Both lie inside the search distance of about
    // 0.0141 for the default radius.
    c.traceScript = {{wall(0.004f, 2, &other)}, {wall(0.006f)}};
    EXPECT_GT(length3(bump()), 0.01f);
    ASSERT_EQ(c.traceQueries.size(), 2u);
    // The continuation starts at the skipped hit and keeps the original end.
    EXPECT_EQ(c.traceQueries[1].tMin, 0.004f);
    EXPECT_EQ(c.traceQueries[1].tMax, c.traceQueries[0].tMax);

    c.clearLog();
    c.traceQueries.clear();
    // A skipped hit at distance 0 gives no way forward, so the acceptable wall behind it is never
    // asked for.
    c.traceScript = {{wall(0.0f, 2, &other)}, {wall(0.006f)}};
    EXPECT_EQ(length3(bump()), 0);
    EXPECT_EQ(c.count(Op::traceRay), 1);
}

TEST_F(RoundEdges, ExclusionModesAcceptOrSkipByObjectAndList) {
    // Object 1 is the shaded one and 5 is another. In the last row object 1 is accepted although
    // an including list leaves it out.
    const struct {
        Mode mode;
        uint64_t object;
        bool includeMod;
        bool listed;
        bool accepted;
    } rows[] = {
        {Mode::None, 5, false, false, true},         {Mode::OtherObjects, 5, false, false, false},
        {Mode::OtherObjects, 1, false, false, true}, {Mode::List, 5, false, true, false},
        {Mode::List, 5, false, false, true},         {Mode::List, 5, true, true, true},
        {Mode::List, 5, true, false, false},         {Mode::List, 1, true, false, true},
    };
    for (const auto& row : rows) {
        // Packs the row into one number: mode 2, object 5, includeMod true and not listed prints
        // as 2510.
        SCOPED_TRACE(int(row.mode) * 1000 + int(row.object) * 100 + row.includeMod * 10 + row.listed);
        map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.RoundEdgesMap"));
        set(u"raytraced_samplesCount", int32_t{1});
        set(u"excludeMode", row.mode);
        set(u"excludeList", excludedNodes(row.includeMod, row.listed, int64_t(row.object)));
        TestShadeContext t = c;
        t.traceScript = {{wall(0.004f, row.object)}};
        map->evalBump(t, nullptr);
        // A skipped hit continues the ray once more.
        EXPECT_EQ(t.count(Op::traceRay), row.accepted ? 1 : 2);
    }
}

TEST_F(RoundEdges, AnExcludeModeOutsideItsListStops) {
    map->callPrepareForRendering();
    // Written straight into the prepared record, after preparing, because prepareForRendering
    // copies the property over this field whenever it runs.
    const_cast<RoundEdgesMap::Impl*>(static_cast<const RoundEdgesMap&>(*map).prepared())->excludeMode = 9;
    // The mode is looked at only when there is a hit to judge, so the script has to supply one.
    c.traceScript = {{wall(0.004f)}};
    EXPECT_EQ(messageOf([&] { bump(); }), u"VERRIN_STOP @ sources/Tintwork/maps/RoundEdgesMap(251)");
}

TEST_F(RoundEdges, ATracerThatDoesNotAdvanceEndsTheSample) {
    set(u"excludeMode", Mode::OtherObjects);
    set(u"raytraced_samplesCount", int32_t{3});
    for (const StuckTracerCase& row : stuckTracerCases(1e-7f, RoundEdgesMap::kMaxContinuations)) {
        SCOPED_TRACE(row.name);
        TestShadeContext t = c;
        t.traceBudget = 1000;
        int calls = 0;
        // The hits lie on object 7 while the shaded object is 1, so OtherObjects skips every one
        // and the sample keeps asking for more until a limit ends it.
        t.tracer = stuckTracer(row.step, 0.004f, 0.001f, calls, [&](float d) { return wall(d, 7); });
        EXPECT_EQ(length3(map->evalBump(t, nullptr)), 0);
        // The limit counts per sample, so three samples make three times the calls of one.
        EXPECT_EQ(calls, 3 * row.callsPerRay);
    }
}

TEST_F(RoundEdges, TheColourIsTheLengthOfTheRoundingWhateverTheOverallMultiplier) {
    const EntityHolder<ProbeMap> extra = ProbeMap::make();
    extra->bump = Dir{0.5f, 0, 0, 0};
    set(u"additionalBump", ColorOrMap{Rgb{}, extra, true});
    set(u"overallBumpMultiplier", 0.0f);
    // normalise((0.5, 0, 1)) is (sqrt(0.2), 0, sqrt(0.8)), and taking away (0, 0, 1) leaves a
    // length of about 0.46.
    const float expected = length3(Dir{std::sqrt(0.2f), 0, std::sqrt(0.8f) - 1, 0});
    // A multiplier of 0 removes the bump, while the colour and mono below keep the full length.
    EXPECT_EQ(length3(bump()), 0);
    const RgbAlpha color = map->evalColor(c, nullptr);
    EXPECT_NEAR(color.x, expected, 1e-6);
    EXPECT_EQ(color.x, color.z);
    EXPECT_EQ(color.w, 1);
    EXPECT_NEAR(map->evalMono(c, nullptr).mono, expected, 1e-6);
}

TEST_F(RoundEdges, LegacyStopsAfterTheMiddleSampleForEvenCountsOnly) {
    TraceHit up = wall(0.005f);
    // A normal equal to the floor's keeps the running sum along ns, so the stopping condition on
    // the angle holds whenever it is tested.
    up.normal = Dir{0, 0, 1, 0};
    // For 10 samples the test comes at index 5, after six draws. For 9 no index is exactly half.
    // For 2 it comes at index 1, which is the last sample anyway.
    for (const auto& [samples, drawn] : {std::pair{10, 6}, std::pair{9, 9}, std::pair{2, 2}}) {
        SCOPED_TRACE(samples);
        map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.RoundEdgesMap"));
        set(u"raytraced_legacyMode", true);
        set(u"raytraced_samplesCount", int32_t(samples));
        TestShadeContext t = c;
        t.traceScript.assign(20, {up});
        map->evalBump(t, nullptr);
        EXPECT_EQ(t.count(Op::generateRandom2), drawn);
    }
}

TEST_F(RoundEdges, DrawsAndTracesAlternateAfterTheInputsAreEvaluated) {
    set(u"raytraced_samplesCount", int32_t{3});
    // The probe returns the index of refraction as the multiplier, so that value must be above
    // zero for any ray to be shot.
    const EntityHolder<ProbeMap> multiplier = ProbeMap::make();
    // The multiplier's evaluation marks the log with getIor.
    multiplier->monoFunction = [](const IShadeContext& context) { return MonoAlpha{context.getIor(), 1}; };
    set(u"radiusMultiplier", ColorOrMap{Rgb{}, multiplier, true});
    bump();
    std::vector<Op> seen;
    // Other calls, such as those for the normal and position, are filtered out, so the test fixes
    // only the order of these three.
    for (Op op : c.ops())
        if (op == Op::getIor || op == Op::generateRandom2 || op == Op::traceRay) seen.push_back(op);
    const std::vector<Op> expected = {Op::getIor,   Op::generateRandom2, Op::traceRay, Op::generateRandom2,
                                      Op::traceRay, Op::generateRandom2, Op::traceRay};
    EXPECT_EQ(seen, expected);
}

TEST_F(RoundEdges, TheEarlyOutSkipsDeepDimBaseRaysOnly) {
    c.rayDepth = 2;
    // A mean of 0.06 lies right on the limit, which still counts as dim.
    c.pathThroughput = Rgb{0.06f, 0.06f, 0.06f, 0};
    c.rayType = RayType::Base;
    bump();
    EXPECT_EQ(c.count(Op::traceRay), 0);
    c.rayType = RayType::Reflect;
    map->evalBump(c, nullptr);
    // The skipped evaluation traced nothing, so the ten belong to the second one and the log need
    // not be cleared.
    EXPECT_EQ(c.count(Op::traceRay), 10);
}

// The geometry algorithm on the flat cube, scaled (2, 1, 1): the cache's normal through the
// inverse transpose, negated on back faces; a sphere object falls back to rays.
TEST_F(RoundEdges, TheGeometryPathTransformsTheCachesNormalAndFallsBackToRays) {
    set(u"algorithm", RoundEdgesMap::Algorithm::Geometry);
    set(u"radius", 0.1f);
    AnalyticScene scene;
    Shape cube = cubeMesh(false);
    cube.objectToWorld.rows[0] = Float4{2, 0, 0, 0};
    scene.add(cube);
    // Looks straight down at world x 1.98, which is object x 0.99 under the scale of 2.
    const Ray ray{PrecisePos{1.98, 0.01, 3}, Dir{0, 0, -1, 0}};
    const std::optional<SceneHit> hit = scene.intersectFirst(ray.origin, ray.direction);
    ASSERT_TRUE(hit);
    TestShadeContext t;
    fillHitContext(t, scene, *hit, ray);
    const GeometryEdgeCache reference;
    // Asks a separate cache directly with the object-space radius, 0.1 over the mean scale of 4/3,
    // and so gets the normal before any transform or flip.
    const Dir n = reference.find(t, 0.1f / (4.0f / 3)).normal;
    // Makes sure an edge really bends the normal here. Without a clear x part the comparisons
    // below would not notice a missing transform.
    ASSERT_GT(n.x, 0.1f);
    for (bool back : {false, true}) {
        SCOPED_TRACE(back);
        t.backFace = back;
        const float s = back ? -1.0f : 1.0f;
        // The inverse transpose of a scale of (2, 1, 1) halves x and keeps y and z. The sign turns
        // the normal round for a back face.
        const Dir w{s * n.x / 2, s * n.y, s * n.z, 0};
        const float l = length3(w);
        const Dir ns = t.getNormal(1);
        const Dir b = map->evalBump(t, nullptr);
        EXPECT_NEAR(b.x, w.x / l - ns.x, 1e-5);
        EXPECT_NEAR(b.z, w.z / l - ns.z, 1e-5);
    }
    // Checked after both sides, so neither of them fell back to rays.
    EXPECT_EQ(t.count(Op::traceRay), 0);
    const EntityHolder<Brevik::IGeometryObject> sphere =
        Entity::makeEntityByClassName<Brevik::IGeometryObject>(StringView(u"Morvek.Brevik.SphereObject"));
    // Only the geometry is exchanged while the algorithm stays the same, so the ten traces show
    // the fallback at work.
    t.geometry = static_cast<const Brevik::IGeometryObject*>(sphere.get());
    map->evalBump(t, nullptr);
    EXPECT_EQ(t.count(Op::traceRay), 10);
}

TEST_F(RoundEdges, APreparedMapGivesEveryThreadTheSingleThreadResults) {
    AnalyticScene scene;
    scene.add(cubeMesh(false));
    const Camera camera = pinholeCamera(PrecisePos{3, -4, 3});
    for (auto algorithm : {RoundEdgesMap::Algorithm::Raytraced, RoundEdgesMap::Algorithm::Geometry}) {
        SCOPED_TRACE(int(algorithm));
        map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.RoundEdgesMap"));
        set(u"algorithm", algorithm);
        set(u"radius", 0.2f);
        // One map is handed over for all threads, so they share its prepared record and, in the
        // geometry run, its edge cache.
        expectEveryThreadMatches(*map, EvalKind::Bump, scene, camera, 24, 6);
    }
}

}  // namespace round_edges_map_test
