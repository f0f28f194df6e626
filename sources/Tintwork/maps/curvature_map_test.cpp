/*
 * These tests drive the curvature map through its properties and two evaluation kinds, on small
 * analytic scenes and with scripted tracers that choose each hit. A fixture holds one map; a test
 * sets properties, builds a shading context, evaluates, and then reads the colour together with
 * the context's log of draws and traces. The blend weight is never exposed, so it is worked back
 * from a colour channel. Tests that need default inputs replace the fixture's map, which also
 * drops the base and distance given to it in set-up.
 */
#include "sources/Tintwork/maps/curvature_map.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/maps/traced_reach_test.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace curvature_map_test {

using namespace tintwork::testing;

// Index handles, not pointer handles: the map compares the kind of handle as well as its first
// word, so the scenes and scripted hits here must agree on both.
OpaqueHandle handle(int64_t id) { return OpaqueHandle::fromIndex(id); }

// A unit sphere at the origin, object 1.
AnalyticScene sphereScene() {
    AnalyticScene scene;
    Shape sphere;
    sphere.kind = ShapeKind::Sphere;
    sphere.handle = handle(1);
    scene.add(sphere);
    return scene;
}

// The open box of the test scenes, as object 2.
AnalyticScene openBoxScene() {
    AnalyticScene scene;
    scene.add(openBoxMesh(handle(2)));
    return scene;
}

// The context at the first hit of the ray from origin along direction.
TestShadeContext contextAt(const AnalyticScene& scene, PrecisePos origin, Dir direction) {
    // The hit is checked with EXPECT because a fatal gtest assertion cannot be used in a function
    // that returns a value. On a miss the test is marked failed and the context comes back without
    // its hit filled in.
    TestShadeContext c;
    const std::optional<SceneHit> hit = scene.intersectFirst(origin, direction);
    EXPECT_TRUE(hit);
    if (hit) fillHitContext(c, scene, *hit, Ray{origin, direction});
    return c;
}

// The base has three different channels, none of them 0 or 1, so a blend towards pure red or pure
// green shows in every channel. With the default white distance map, a multiplier of 0.3 makes the
// rays reach 5 * 0.3 = 1.5.
class Curvature : public OneMapTest<> {
protected:
    Curvature() : OneMapTest(u"Morvek.CurvatureMap") {}
    void SetUp() override {
        // A fatal failure in the parent's set-up returns from here at once, so the property writes
        // below do not run after a set-up that failed.
        ASSERT_NO_FATAL_FAILURE(OneMapTest::SetUp());
        set(u"base", ColorOrMap{Rgb{0.2f, 0.4f, 0.6f, 0}, {}, true});
        set(u"distanceMultiplier", 0.3f);
    }
    // Preparation comes first on each call, so the record reflects the properties set just before.
    // The cast is unchecked: map must hold a CurvatureMap whenever a test replaces it.
    const CurvatureMap::Impl& impl() {
        map->callPrepareForRendering();
        return static_cast<const CurvatureMap&>(*map).prepared();
    }
    // On object 1.
    static TestShadeContext floor() { return floorContext(handle(1)); }
};

TEST_F(Curvature, DefaultsClampsAndMetadata) {
    // A map of its own, because the fixture's set-up has already changed two of the properties
    // whose defaults are read here.
    const EntityHolder<IMap> fresh = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.CurvatureMap"));
    GenericDataObject& data = *fresh->getData();
    EXPECT_EQ(readProperty<ColorOrMap>(data, u"base"), (ColorOrMap{Rgb{0, 0, 0, 0}, {}, true}));
    EXPECT_EQ(readProperty<ColorOrMap>(data, u"convex"), (ColorOrMap{Rgb{1, 0, 0, 0}, {}, true}));
    EXPECT_EQ(readProperty<ColorOrMap>(data, u"concave"), (ColorOrMap{Rgb{0, 1, 0, 0}, {}, true}));
    EXPECT_EQ(readProperty<ColorOrMap>(data, u"distanceMap"), (ColorOrMap{Rgb{1, 1, 1, 0}, {}, true}));
    EXPECT_EQ(readProperty<int32_t>(data, u"maxSamplesCount"), 16);
    EXPECT_EQ(readProperty<float>(data, u"rayDirectionality"), 0.6f);
    EXPECT_EQ(readProperty<float>(data, u"distanceMultiplier"), 1.0f);
    EXPECT_EQ(readProperty<float>(data, u"colorSpread"), 0.0f);
    // Until prepared, the numbers are the unprepared NaN.
    const CurvatureMap& curvature = static_cast<const CurvatureMap&>(*fresh);
    // Compared as bits, since a NaN is unequal to everything, itself included, and a float
    // comparison could not succeed.
    EXPECT_EQ(std::bit_cast<uint32_t>(curvature.prepared().power), 0x7fc00001u);

    const struct {
        const char16_t* name;
        float value, expected;
    } floats[] = {{u"rayDirectionality", 2, 1},
                  {u"rayDirectionality", -1, 0},
                  {u"distanceMultiplier", 0, 0.0001f},
                  {u"distanceMultiplier", 1e9f, 1e7f},
                  {u"colorSpread", -3, -1},
                  {u"colorSpread", 3, 1}};
    // Out-of-range values are clamped on writing, not refused: a multiplier of 0 reads back as
    // 0.0001, so the property itself can never bring the reach to zero.
    for (const auto& row : floats) {
        writeProperty(data, row.name, row.value);
        EXPECT_EQ(readProperty<float>(data, row.name), row.expected);
    }
    // The sample count is held within 10 to 100, and 40 shows that a value inside passes
    // unchanged. This is why the tests below that want few samples ask for 10.
    for (const auto& [value, expected] : {std::pair{5, 10}, std::pair{150, 100}, std::pair{40, 40}}) {
        writeProperty(data, u"maxSamplesCount", int32_t(value));
        EXPECT_EQ(readProperty<int32_t>(data, u"maxSamplesCount"), expected);
    }

    ASSERT_NO_FATAL_FAILURE(expectTracedReachMetadata(data));
    // The spread carries no quantity in its user data.
    EXPECT_FALSE(getRuntimeUserData<Quantity>(parameterDefinition(data, u"colorSpread")->getUserData(),
                                              MetadataKey::kQuantity));
}

TEST_F(Curvature, SpreadGivesThePowerAndDirectionalityTheLobe) {
    // The powers fit 1 + 20 * spread²: a spread of 0.5 gives 1 + 5 = 6 and, being positive, is
    // used as 1/6, while -1 gives 21 as it stands. The lobe is 999 times the tenth power of the
    // directionality, so 0.6 gives about 6.04 and only values near 1 make a narrow lobe.
    const struct {
        float spread, directionality, power, lobe;
    } rows[] = {{0, 0, 1, 0},
                {1, 1, 1.0f / 21, 999},
                {-1, 0.5f, 21, 999 * std::pow(0.5f, 10.0f)},
                {0.5f, 0.6f, 1 / 6.0f, 999 * std::pow(0.6f, 10.0f)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.spread);
        map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.CurvatureMap"));
        set(u"colorSpread", row.spread);
        set(u"rayDirectionality", row.directionality);
        EXPECT_FLOAT_EQ(impl().power, row.power);
        // The tolerance scales with the expected value, so the row with directionality 0 must give
        // exactly 0.
        EXPECT_NEAR(impl().lobeExponent, row.lobe, row.lobe * 1e-5f);
        EXPECT_EQ(impl().sampleCount, 16);
    }
}

TEST_F(Curvature, APlaneGivesTheBaseASphereTendsConvexAConcaveCornerConcave) {
    AnalyticScene plane;
    Shape floorShape;
    floorShape.size = 4;
    floorShape.objectToWorld = scaleTranslate(1, -2, -2, 0);
    floorShape.handle = handle(1);
    plane.add(floorShape);
    const AnalyticScene sphere = sphereScene(), box = openBoxScene();
    const struct {
        const char* name;
        const AnalyticScene* scene;
        PrecisePos origin;
        Dir direction;
        bool convex, concave, backFace;
    } rows[] = {
        {"plane", &plane, {0.1, 0.2, 3}, {0, 0, -1, 0}, false, false, false},
        {"sphere", &sphere, {0.1, 0.2, 3}, {0, 0, -1, 0}, true, false, false},
        // Measured against the surface's own normals, whichever side it is seen from.
        {"sphere from inside", &sphere, {0.1, 0.2, 0}, {0, 0, 1, 0}, true, false, true},
        {"box corner", &box, {0.85, 0.85, 3}, {0, 0, -1, 0}, false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The context is built by a real intersection, so the normal, the object handle and the
        // back-face flag belong to the scene that the map then traces.
        TestShadeContext c = contextAt(*row.scene, row.origin, row.direction);
        EXPECT_EQ(c.backFace, row.backFace);
        const RgbAlpha color = map->evalColor(c, nullptr);
        EXPECT_EQ(color.w, 1);
        // Sixteen samples on each of two sides give at least 32 traces. The bound is open above
        // because a passed-over hit makes its ray trace again.
        EXPECT_EQ(c.count(Op::traceRay) >= 32, true);
        // Exact equality is meant: with no bend found, the base must come through untouched and
        // not as a blend with a tiny weight.
        if (!row.convex && !row.concave) {
            EXPECT_EQ(color.x, 0.2f);
            EXPECT_EQ(color.y, 0.4f);
            EXPECT_EQ(color.z, 0.6f);
            continue;
        }
        // Towards red (1, 0, 0) or green (0, 1, 0), never both: u and v exclude each other.
        const float u = (color.x - 0.2f) / 0.8f, v = (color.y - 0.4f) / 0.6f;
        // Red has no green, so the green channel must shrink by the same weight that raised the
        // red one. With u = 0.5, red is 0.2 + 0.5 * 0.8 = 0.6 and green is 0.5 * 0.4 = 0.2; any
        // concave share would lift green above that.
        if (row.convex) {
            EXPECT_GT(u, 0.05f);
            EXPECT_NEAR(color.y, (1 - u) * 0.4f, 1e-5f);
        } else {
            EXPECT_GT(v, 0.05f);
            EXPECT_NEAR(color.x, (1 - v) * 0.2f, 1e-5f);
        }
    }
}

TEST_F(Curvature, MonoBlendsTheInputsMonoValuesWithTheColoursWeights) {
    const AnalyticScene sphere = sphereScene();
    TestShadeContext c = contextAt(sphere, {0.1, 0.2, 3}, {0, 0, -1, 0});
    // Copied before the first evaluation, so both evaluations start from the same state. Only then
    // can the weight found in the colour be used to predict the mono value.
    TestShadeContext m = c;
    const RgbAlpha color = map->evalColor(c, nullptr);
    const float u = (color.x - 0.2f) / 0.8f;
    const MonoAlpha mono = map->evalMono(m, nullptr);
    // The base's mono value is (0.2 + 0.4 + 0.6) / 3 = 0.4 and that of red is 1/3, so the two
    // differ enough for the weight to matter.
    EXPECT_NEAR(mono.mono, (1 - u) * 0.4f + u * 0.33333334f, 1e-5f);
    EXPECT_EQ(mono.alpha, 1);
}

TEST_F(Curvature, TheSpreadPushesTheWeightsAsItsPowerSays) {
    const AnalyticScene sphere = sphereScene();
    std::vector<float> weights;
    for (const float spread : {0.0f, 1.0f, -1.0f}) {
        // The new map has the default black base and red convex input, which makes the red channel
        // the weight itself. The distance has to be set again because the replaced map took its
        // value along.
        map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.CurvatureMap"));
        set(u"distanceMultiplier", 0.3f);
        set(u"colorSpread", spread);
        TestShadeContext c = contextAt(sphere, {0.1, 0.2, 3}, {0, 0, -1, 0});
        weights.push_back(map->evalColor(c, nullptr).x);  // base black: the weight of red
    }
    // 0 and 1 stay the same under any positive power, so only a weight strictly between them can
    // show what the spread does. A weight of 0.5 would become about 0.968 at spread 1 and nearly 0
    // at spread -1.
    ASSERT_GT(weights[0], 0);
    ASSERT_LT(weights[0], 1);
    EXPECT_NEAR(weights[1], std::pow(weights[0], 1.0f / 21), 1e-4f);
    EXPECT_NEAR(weights[2], std::pow(weights[0], 21.0f), 1e-6f);
}

TEST_F(Curvature, NoDistanceOtherHitKindsAndDeepDimBaseRaysGiveTheBaseWithoutTracing) {
    // The multiplier is clamped above zero, so a reach of zero or less can only come from the
    // distance map; these probes supply it.
    const EntityHolder<ProbeMap> zero = ProbeMap::make(), negative = ProbeMap::make();
    zero->mono = MonoAlpha{0, 1};
    negative->mono = MonoAlpha{-0.5f, 1};
    // The last three rows enclose the rule for skipping: at depth 2 a base ray with throughput
    // 0.05 is skipped, one with 0.0501 is not, and a reflection ray is traced even at 0.05.
    const struct {
        const char* name;
        EntityHolder<ProbeMap> distance;
        HitKind kind;
        int depth;
        float throughput;
        RayType type;
        bool traced;
    } rows[] = {
        {"zero distance", zero, HitKind::Surface, 1, 1, RayType::Base, false},
        {"negative distance", negative, HitKind::Surface, 1, 1, RayType::Base, false},
        {"left the scene", {}, HitKind::Environment, 1, 1, RayType::Base, false},
        {"deep dim base ray", {}, HitKind::Surface, 2, 0.05f, RayType::Base, false},
        {"deep dim reflection", {}, HitKind::Surface, 2, 0.05f, RayType::Reflect, true},
        {"deep bright base ray", {}, HitKind::Surface, 2, 0.0501f, RayType::Base, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.CurvatureMap"));
        set(u"base", ColorOrMap{Rgb{0.2f, 0.4f, 0.6f, 0}, {}, true});
        // Rows without a probe keep the default white distance map, so their reach is positive and
        // only the hit kind or the ray decides.
        if (row.distance) set(u"distanceMap", ColorOrMap{Rgb{}, row.distance, true});
        TestShadeContext c = floor();
        c.hitKind = row.kind;
        c.rayDepth = row.depth;
        c.pathThroughput = Rgb{row.throughput, 0, 0, 0};
        c.rayType = row.type;
        const RgbAlpha color = map->evalColor(c, nullptr);
        EXPECT_EQ(color.x, 0.2f);
        EXPECT_EQ(color.z, 0.6f);
        EXPECT_EQ(color.w, 1);
        // The colour cannot tell the rows apart, as the floor context's rays hit nothing and the
        // traced rows give the base too. The trace count is what separates them.
        EXPECT_EQ(c.count(Op::traceRay) > 0, row.traced);
    }
}

// Each input marks the log with an operation of its own; the draws and traces fall between.
TEST_F(Curvature, InputsAndDrawsComeInTheirOrder) {
    const EntityHolder<ProbeMap> base = ProbeMap::make(), distance = ProbeMap::make(),
                                 convex = ProbeMap::make(), concave = ProbeMap::make();
    // The probes read context values that serve only as marks in the log. Multiplying by 0 keeps
    // the call while fixing the result, so the distance stays 0.3 whatever the motion vector is.
    base->colorFunction = [](const IShadeContext& c) { return RgbAlpha{c.getIor(), 0, 0, 1}; };
    distance->monoFunction = [](const IShadeContext& c) {
        return MonoAlpha{0.3f + 0 * c.getMotionVector(), 1};
    };
    convex->colorFunction = [](const IShadeContext& c) {
        return RgbAlpha{1 + c.getPositionDerivative(), 0, 0, 1};
    };
    concave->colorFunction = [](const IShadeContext& c) {
        return RgbAlpha{0, 1 + c.getColorWeight().x * 0, 0, 1};
    };
    set(u"base", ColorOrMap{Rgb{}, base, true});
    set(u"distanceMap", ColorOrMap{Rgb{}, distance, true});
    set(u"convex", ColorOrMap{Rgb{}, convex, true});
    set(u"concave", ColorOrMap{Rgb{}, concave, true});
    set(u"distanceMultiplier", 1.0f);
    set(u"maxSamplesCount", int32_t{10});
    const AnalyticScene sphere = sphereScene(), box = openBoxScene();
    for (const bool onSphere : {true, false}) {
        SCOPED_TRACE(onSphere);
        TestShadeContext c = onSphere ? contextAt(sphere, {0.1, 0.2, 3}, {0, 0, -1, 0})
                                      : contextAt(box, {0.85, 0.85, 3}, {0, 0, -1, 0});
        const PrecisePos p = c.getPosition(0);
        // Enough for all rays and their further traces, so that the budget does not shape the
        // order being checked.
        c.traceBudget = 1000;
        // Building the context and reading its position come before this, so the log that follows
        // belongs to the evaluation alone.
        c.clearLog();
        map->evalColor(c, nullptr);
        std::vector<Op> seen;
        for (Op op : c.ops())
            if (op == Op::getIor || op == Op::getMotionVector || op == Op::getPositionDerivative ||
                op == Op::getColorWeight || op == Op::generateRandom2)
                seen.push_back(op);
        // Base and distance are read before any draw. Ten samples on two sides then make 20 draws,
        // one per sample however often its ray is traced again. Of the convex and concave inputs,
        // only the one with weight is evaluated, and last, so a costly map in the other slot is
        // not run.
        std::vector<Op> expected = {Op::getIor, Op::getMotionVector};
        expected.insert(expected.end(), 20, Op::generateRandom2);
        expected.push_back(onSphere ? Op::getPositionDerivative : Op::getColorWeight);
        EXPECT_EQ(seen, expected);
        // The first side's rays start above the point, the second's below it.
        ASSERT_GE(c.traceQueries.size(), 20u);
        EXPECT_GT(c.traceQueries.front().origin.z, p.z);
        EXPECT_LT(c.traceQueries.back().origin.z, p.z);
        // The reach is 5 times the distance: 5 * 0.3 * 1 = 1.5, from the probe's 0.3 and the
        // multiplier of 1.
        EXPECT_EQ(c.traceQueries.front().epsilon, 0.05f);
        EXPECT_EQ(c.traceQueries.front().tMax, 1.5f);
    }
}

TEST_F(Curvature, HitsOnOtherObjectsAndTheWrongSideArePassedOver) {
    set(u"maxSamplesCount", int32_t{10});
    set(u"rayDirectionality", 1.0f);  // straight down, then straight up
    TestShadeContext c = floor();
    c.traceBudget = 1000;
    // Going down: another object, then the own floor seen from below, then the floor itself a
    // little aside (tilted: convex). Going up: nothing.
    const auto hitAt = [](float t, int64_t object, Dir normal) {
        TraceHit h;
        h.normal = h.geometricNormal = normal;
        // The rays are treated as starting 0.3 above the floor, so a hit at distance 0.3 has
        // height 0. The 0.05 aside matters: a hit straight below the point would give no direction
        // in which the surface bends.
        h.position = PrecisePos{0.05, 0, 0.3 - t};
        h.object = handle(object);
        h.distance = t;
        return h;
    };
    // The tilted normal has unit length (0.36 + 0.64 = 1) and leans towards +x, the side on which
    // the hit lies. The surface therefore turns away from the point there, which is the convex
    // case.
    const Dir up{0, 0, 1, 0}, tilted{0.6f, 0, 0.8f, 0};
    std::vector<std::pair<float, float>> queries;  // (tMin, direction z)
    c.tracer = [&](const TraceQuery& q, TraceHits& hits) {
        queries.emplace_back(q.tMin, q.direction.z);
        hits.count = 0;
        // Upward rays find nothing and end after one trace, so all the weight comes from the
        // downward side.
        if (q.direction.z > 0) return;
        if (q.tMin == 0) {
            hits.entries[hits.count++] = hitAt(0.1f, 5, up);
            hits.entries[hits.count++] = hitAt(0.2f, 1, Dir{0, 0, -1, 0});  // its back
        } else {
            hits.entries[hits.count++] = hitAt(0.3f, 1, tilted);
        }
    };
    const RgbAlpha color = map->evalColor(c, nullptr);
    // Per downward sample: one trace, then once more from the last passed-over hit.
    ASSERT_EQ(queries.size(), 30u);
    EXPECT_EQ(queries[0].first, 0);
    // The second trace starts at 0.2, the distance of the farther of the two passed-over hits, so
    // neither is met again.
    EXPECT_EQ(queries[1].first, 0.2f);
    const float u = (color.x - 0.2f) / 0.8f;
    EXPECT_GT(u, 0.1f);
    EXPECT_NEAR(color.y, (1 - u) * 0.4f, 1e-6f);
}

// A hit is on the shaded object when the first words agree and both handles are index handles
// or neither, whatever type a pointer handle was tagged with.
TEST_F(Curvature, TheOwnObjectIsKnownByFirstWordAndKind) {
    set(u"maxSamplesCount", int32_t{10});
    set(u"rayDirectionality", 1.0f);
    const auto [own, rows] = ownObjectCases();
    // The second case is about a differing type tag, so it would prove nothing if its tag matched
    // the own handle's.
    ASSERT_NE(rows[1].hit.typeTag, own.typeTag);
    // The reference for all rows: rows whose hit must not count are compared with it exactly,
    // since a foreign hit has to leave no weight at all.
    const float base = map->evalColor(floor(), nullptr).x;  // nothing hit
    for (const OwnObjectCase& row : rows) {
        SCOPED_TRACE(row.name);
        TestShadeContext c = floor();
        c.hitObject = own;
        c.traceBudget = 1000;
        // Going down, once: the floor a little aside, tilted (convex). Going up: nothing.
        c.tracer = [&](const TraceQuery& q, TraceHits& hits) {
            hits.count = 0;
            // A trace that starts further on finds nothing, so a ray whose hit was passed over
            // ends there instead of meeting the same hit again.
            if (q.direction.z > 0 || q.tMin > 0) return;
            TraceHit& h = hits.entries[hits.count++];
            h.normal = h.geometricNormal = Dir{0.6f, 0, 0.8f, 0};
            h.position = PrecisePos{0.05, 0, 0};
            h.object = row.hit;
            h.distance = 1;
        };
        const RgbAlpha color = map->evalColor(c, nullptr);
        if (row.own)
            EXPECT_GT(color.x, base + 0.1f);
        else
            EXPECT_EQ(color.x, base);
    }
}

TEST_F(Curvature, ATracerThatDoesNotAdvanceEndsTheSample) {
    set(u"maxSamplesCount", int32_t{10});
    for (const StuckTracerCase& row : stuckTracerCases(1e-6f, CurvatureMap::kMaxRetraces)) {
        SCOPED_TRACE(row.name);
        TestShadeContext c = floor();
        // Far above the 20 * (1 + 64) = 1300 traces that the retrace limit allows, so it is the
        // map's own limit and not the budget that ends the rays.
        c.traceBudget = 100000;
        int calls = 0;
        c.tracer = stuckTracer(row.step, 0.1f, 0.1f, calls, [](float d) {
            TraceHit h{};
            // The context's floor is object 1, so every hit on object 9 is passed over and asks
            // for another trace.
            h.object = handle(9);
            h.distance = d;
            return h;
        });
        const RgbAlpha color = map->evalColor(c, nullptr);
        EXPECT_EQ(color.x, 0.2f);
        // Ten samples on two sides make 20 rays, each with the number of calls its case foresees.
        EXPECT_EQ(calls, 20 * row.callsPerRay);
    }
}

TEST_F(Curvature, TheCacheKeepsEachKindApart) {
    const AnalyticScene sphere = sphereScene();
    TestShadeContext c = contextAt(sphere, {0.1, 0.2, 3}, {0, 0, -1, 0});
    MapCache cache;
    const RgbAlpha first = map->evalColor(c, &cache);
    const int traced = c.count(Op::traceRay);
    // The same context and cache must answer without a new trace, which also means without new
    // random draws that could change the colour.
    const RgbAlpha again = map->evalColor(c, &cache);
    EXPECT_EQ(c.count(Op::traceRay), traced);
    EXPECT_EQ(again.x, first.x);
    map->evalMono(c, &cache);
    // A mono request must not be served from the colour entry. It traces for itself and leaves a
    // second entry in the cache.
    EXPECT_EQ(c.count(Op::traceRay), 2 * traced);
    EXPECT_EQ(cache.count, 2);
}

TEST_F(Curvature, APreparedMapGivesEveryThreadTheSingleThreadResults) {
    const AnalyticScene sphere = sphereScene();
    const Camera camera = pinholeCamera(PrecisePos{0, -4, 2});
    // The prepared record is a mutable member shared by all callers of one map, so evaluating on
    // several threads must give what one thread gives.
    expectEveryThreadMatches(*map, EvalKind::Color, sphere, camera, 16, 6);
}

// Reference images with the default colours: black base, red convex, green concave.
TEST_F(Curvature, GoldenImagesOfConvexAndConcaveShapes) {
    // The cube and the sphere carry different handles, so each is judged by hits on its own
    // surface only, even where a ray reaches the other.
    AnalyticScene outside;
    Shape cube = cubeMesh(false);
    cube.objectToWorld = scaleTranslate(1, -1.3f, 0, 0);
    cube.handle = handle(3);
    outside.add(std::move(cube));
    Shape sphere;
    sphere.kind = ShapeKind::Sphere;
    sphere.objectToWorld = scaleTranslate(1, 1.3f, 0, 0);
    sphere.handle = handle(1);
    outside.add(sphere);
    const Camera outsideCamera = pinholeCamera(PrecisePos{1.2, -6, 4});
    const AnalyticScene box = openBoxScene();
    const Camera boxCamera = pinholeCamera(PrecisePos{1.5, -3, 5});
    const struct {
        const char* name;
        const AnalyticScene* scene;
        const Camera* camera;
        int width;
    } rows[] = {{"curvature_cube_and_sphere", &outside, &outsideCamera, 128},
                {"curvature_open_box", &box, &boxCamera, 96}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new map brings back the default colours the reference images use. The multiplier of
        // 0.2 gives rays a reach of 5 * 0.2 = 1.
        map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.CurvatureMap"));
        set(u"distanceMultiplier", 0.2f);
        expectMatchesGolden(renderMap(*map, EvalKind::Color, row.scene, *row.camera, row.width, 96), row.name,
                            0.02f, 1);
    }
}

}  // namespace curvature_map_test
