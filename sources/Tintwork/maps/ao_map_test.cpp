/*
 * Drives the Morvek.AoMap map through a scripted shading context and checks its colours, the rays
 * it sends and the order of its context calls. A test sets properties on the fixture's map and
 * gives the context a tracer callback, a list of scripted hits or nothing, which leaves the rays
 * free. The context logs calls and trace queries, so a result reached by tracing can be told from
 * one answered without rays. Properties are set before a map's first evaluation, and loops over
 * settings remake the map per row. The last two tests use analytic scenes instead of scripts.
 */
#include "sources/Tintwork/maps/ao_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <concepts>
#include <limits>
#include <tuple>
#include <vector>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/maps/traced_reach_test.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/verrin_test.h"

namespace ao_map_test {

using namespace tintwork::testing;
using kestrix::testing::messageOf;
using Exclude = AoMap::ExcludeMode;

OpaqueHandle handle(int64_t id) { return OpaqueHandle::fromIndex(id); }

// The default transmission of 0 makes an opaque hit, while 0.5 lets half the light through. The
// value goes into all four lanes, so the answer does not depend on which lane is read.
TraceHit hitAt(float distance, int64_t object, float transmission = 0) {
    TraceHit h;
    h.normal = h.geometricNormal = Dir{0, 0, -1, 0};
    h.position = PrecisePos{0, 0, distance};
    h.transmission = Rgb{transmission, transmission, transmission, transmission};
    h.object = handle(object);
    h.distance = distance;
    return h;
}

// A plane under a unit sphere and a half-transparent slab floating beside it.
AnalyticScene sphereAndBlockerScene() {
    AnalyticScene scene;
    Shape plane;
    plane.size = 6;
    plane.objectToWorld = scaleTranslate(1, -3, -3, -1);
    plane.handle = handle(1);
    scene.add(plane);
    Shape sphere;
    sphere.kind = ShapeKind::Sphere;
    sphere.objectToWorld = scaleTranslate(1, -0.9f, 0, 0.3f);
    sphere.handle = handle(2);
    scene.add(sphere);
    Shape blocker;
    blocker.kind = ShapeKind::Box;
    blocker.boxMin = Pos{0.7f, -0.8f, -0.5f, 0};
    blocker.boxMax = Pos{2.1f, 0.8f, -0.3f, 0};
    blocker.transmission = Rgb{0.5f, 0.5f, 0.5f, 0};
    blocker.handle = handle(3);
    scene.add(blocker);
    return scene;
}

// Holds one map and one context, which several tests copy per row. The context starts on the floor
// with object 1 as the shaded object, so a hit with handle 1 is the object itself and other
// handles are its neighbours.
class Ao : public OneMapTest<> {
protected:
    Ao() : OneMapTest(u"Morvek.AoMap") {}
    void SetUp() override {
        OneMapTest::SetUp();
        c = floorContext(handle(1));
        // Set after the assignment above, which would overwrite it.
        c.traceBudget = 100000;
    }
    // Starts over with an unprepared map at its default properties, which keeps the settings of
    // one row out of the next.
    void remake() { map = make(); }
    // Passes no cache, so two calls in one test both compute their result from the context as it
    // stands.
    RgbAlpha color() { return map->evalColor(c, nullptr); }

    TestShadeContext c;
};

TEST_F(Ao, DefaultsClampsEnumerationsAndMetadata) {
    GenericDataObject& data = *map->getData();
    EXPECT_EQ(readProperty<ColorOrMap>(data, u"colorOccluded"), (ColorOrMap{Rgb{0, 0, 0, 0}, {}, true}));
    EXPECT_EQ(readProperty<ColorOrMap>(data, u"colorUnoccluded"), (ColorOrMap{Rgb{1, 1, 1, 0}, {}, true}));
    EXPECT_EQ(readProperty<ColorOrMap>(data, u"distanceMap"), (ColorOrMap{Rgb{1, 1, 1, 0}, {}, true}));
    EXPECT_EQ(readProperty<int32_t>(data, u"maxSamplesCount"), 12);
    EXPECT_EQ(readProperty<float>(data, u"rayDirectionality"), 0.0f);
    EXPECT_EQ(readProperty<float>(data, u"colorSpread"), 0.0f);
    EXPECT_EQ(readProperty<float>(data, u"distanceMultiplier"), 1.0f);
    EXPECT_EQ(readProperty<AoMap::NormalMode>(data, u"normalMode"), AoMap::NormalMode::Outside);
    EXPECT_EQ(readProperty<Exclude>(data, u"excludeMode"), Exclude::List);
    const Dir offset = readProperty<Dir>(data, u"offset");
    EXPECT_EQ(offset.x, 0);
    EXPECT_EQ(offset.z, 0);
    EXPECT_TRUE(readProperty<ExcludedNodes>(data, u"excludeList").nodes.empty());
    // A new map holds no prepared state, and reading its properties creates none.
    EXPECT_FALSE(static_cast<const AoMap&>(*map).prepared());

    // The count is held between 4 and 999: 1 is raised, 5000 is lowered and 40 passes unchanged.
    for (const auto& [value, expected] : {std::pair{1, 4}, std::pair{5000, 999}, std::pair{40, 40}}) {
        writeProperty(data, u"maxSamplesCount", int32_t(value));
        EXPECT_EQ(readProperty<int32_t>(data, u"maxSamplesCount"), expected);
    }
    writeProperty(data, u"colorSpread", -2.0f);
    EXPECT_EQ(readProperty<float>(data, u"colorSpread"), -1.0f);
    writeProperty(data, u"rayDirectionality", 1.5f);
    EXPECT_EQ(readProperty<float>(data, u"rayDirectionality"), 1.0f);
    // The lower bound is above zero, so the multiplier alone can never bring the reach down to
    // nothing.
    writeProperty(data, u"distanceMultiplier", -1.0f);
    EXPECT_EQ(readProperty<float>(data, u"distanceMultiplier"), 0.0001f);

    const EnumItems normalModes = getEnumItems(AoMap::NormalMode{}), excludeModes = getEnumItems(Exclude{});
    // The sizes are asserted because the indexing after them would run past a shorter list.
    ASSERT_EQ(normalModes.size(), 3u);
    EXPECT_EQ(normalModes[2].name, StringView(u"Both"));
    ASSERT_EQ(excludeModes.size(), 3u);
    EXPECT_EQ(excludeModes[0].name, StringView(u"List"));
    EXPECT_EQ(excludeModes[2].name, StringView(u"Other"));

    ASSERT_NO_FATAL_FAILURE(expectTracedReachMetadata(data));
}

TEST_F(Ao, NothingWithinReachIsUnoccludedAClosedBoxOccluded) {
    AnalyticScene box;
    Shape shape;
    shape.kind = ShapeKind::Box;
    shape.handle = handle(2);
    box.add(shape);
    set(u"colorOccluded", ColorOrMap{Rgb{0.1f, 0.2f, 0.3f, 0}, {}, true});
    set(u"distanceMultiplier", 10.0f);
    // The context has no tracer or script yet, so the rays hit nothing. The 12 default samples
    // draw one random pair and trace once each. tMax is the white distance map's 1 times the
    // multiplier 10.
    const RgbAlpha open = color();
    EXPECT_EQ(open.x, 1);
    EXPECT_EQ(open.w, 1);
    EXPECT_EQ(c.count(Op::traceRay), 12);
    EXPECT_EQ(c.count(Op::generateRandom2), 12);
    EXPECT_EQ(c.traceQueries[0].tMax, 10.0f);
    EXPECT_EQ(c.traceQueries[0].epsilon, 0.05f);

    // From inside the closed box the rays meet an opaque wall within the reach of 10, so the
    // result is the occluded colour unmixed, still with alpha 1.
    c.worldPosition = PrecisePos{0.2, 0.1, -0.9};
    c.tracer = [&](const TraceQuery& q, TraceHits& hits) { box.trace(q, hits); };
    const RgbAlpha closed = color();
    EXPECT_EQ(closed.x, 0.1f);
    EXPECT_EQ(closed.z, 0.3f);
    EXPECT_EQ(closed.w, 1);
}

TEST_F(Ao, AHalfTransparentBlockerGivesHalfThePowerOfTheSpread) {
    for (const float spread : {0.0f, 1.0f, -1.0f, 0.5f}) {
        SCOPED_TRACE(spread);
        remake();
        set(u"colorSpread", spread);
        c.tracer = [](const TraceQuery& q, TraceHits& hits) {
            hits.count = 0;
            // Only a trace that starts at 0 finds the hit. One that starts further on finds
            // nothing, so the ray ends with the single transmission of 0.5.
            if (q.tMin == 0) hits.entries[hits.count++] = hitAt(0.5f, 2, 0.5f);
        };
        // Spread 0 gives power 1 and occlusion 0.5, spread 0.5 gives 1/6 and about 0.891, spread 1
        // gives 1/21 and about 0.968, and spread -1 gives 21 and almost 0. A positive spread
        // deepens the occlusion and a negative one fades it.
        const float power =
            spread >= 0 ? 1 / (20 * spread * spread + 1) : 20 * std::pow(std::fabs(spread), 5.0f) + 1;
        const float occ = std::pow(0.5f, power);
        EXPECT_NEAR(color().x, 1 - occ, 1e-6f);
    }
}

TEST_F(Ao, ExclusionByListSameAndOther) {
    // In List mode an object is excluded when listed and includeMod differ: a listed one with
    // includeMod off, an unlisted one with it on. The Same and Other rows turn on whether the hit
    // is the shaded object 1.
    const struct {
        Exclude mode;
        int64_t object;
        bool includeMod, listed, excluded;
    } rows[] = {
        {Exclude::List, 5, false, true, true},    {Exclude::List, 5, false, false, false},
        {Exclude::List, 5, true, true, false},    {Exclude::List, 5, true, false, true},
        {Exclude::Same, 1, false, false, true},   {Exclude::Same, 5, false, false, false},
        {Exclude::Other, 1, false, false, false}, {Exclude::Other, 5, false, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.mode) * 1000 + row.object * 100 + row.includeMod * 10 + row.listed);
        remake();
        set(u"excludeMode", row.mode);
        set(u"excludeList", excludedNodes(row.includeMod, row.listed, row.object));
        // c itself is not evaluated in this loop, so the copy starts with a clean log and the
        // counts below belong to one row.
        TestShadeContext t = c;
        t.tracer = [&](const TraceQuery& q, TraceHits& hits) {
            hits.count = 0;
            if (q.tMin == 0) hits.entries[hits.count++] = hitAt(0.5f, row.object);
        };
        // An excluded opaque hit is traced past, once; a counted one blocks the ray.
        EXPECT_EQ(map->evalColor(t, nullptr).x, row.excluded ? 1 : 0);
        // Twelve rays trace once each, or twice when the first hit is excluded, which makes 24.
        // The second trace starts at 0.5, the distance of the hit that was passed.
        EXPECT_EQ(t.count(Op::traceRay), row.excluded ? 24 : 12);
        if (row.excluded) EXPECT_EQ(t.traceQueries[1].tMin, 0.5f);
    }
    // An excluded transparent hit is passed over without tracing again.
    remake();
    set(u"excludeMode", Exclude::Same);
    // The script holds one hit for each of the 12 rays. Handle 1 makes them hits on the shaded
    // object, which Same leaves out.
    c.traceScript.assign(12, {hitAt(0.5f, 1, 0.5f)});
    EXPECT_EQ(color().x, 1);
    EXPECT_EQ(c.count(Op::traceRay), 12);
}

// The shaded object and a hit are one object when their first words agree and both are index
// handles or neither, whatever type a pointer handle was tagged with.
TEST_F(Ao, SameAndOtherCompareObjectsByFirstWordAndKind) {
    const auto [own, rows] = ownObjectCases();
    // The second case is only worth running while its tag differs from that of the shaded object,
    // so the shared table is checked for it first.
    ASSERT_NE(rows[1].hit.typeTag, own.typeTag);
    for (const OwnObjectCase& row : rows)
        for (const Exclude mode : {Exclude::Same, Exclude::Other}) {
            SCOPED_TRACE(testing::Message() << row.name << ", mode " << int(mode));
            remake();
            set(u"excludeMode", mode);
            TestShadeContext t = c;
            t.hitObject = own;
            t.tracer = [&](const TraceQuery& q, TraceHits& hits) {
                hits.count = 0;
                // A trace restarted behind an excluded hit finds nothing, so the outcome rests on
                // the first hit alone.
                if (q.tMin > 0) return;
                // The 0 is a filler: the next line puts in the case's own handle, which need not
                // be an index handle.
                hits.entries[hits.count] = hitAt(0.5f, 0);
                hits.entries[hits.count++].object = row.hit;
            };
            // An excluded opaque hit lets the ray through; a counted one blocks it.
            const bool excluded = row.own == (mode == Exclude::Same);
            EXPECT_EQ(map->evalColor(t, nullptr).x, excluded ? 1 : 0);
        }
}

TEST_F(Ao, AnExcludeModeOutsideItsListStops) {
    // Preparing comes first because there is no prepared state to write to until then. The 7 goes
    // straight into that state, past the property.
    map->callPrepareForRendering();
    const_cast<AoMap::Impl*>(static_cast<const AoMap&>(*map).prepared())->excludeMode = 7;
    // The mode is applied to hits, so the first ray is given one.
    c.traceScript = {{hitAt(0.5f, 2)}};
    EXPECT_EQ(messageOf([&] { color(); }), u"VERRIN_STOP @ sources/Tintwork/maps/AoMap(139)");
}

TEST_F(Ao, DeepDimBaseRaysTakeTheEvenMixPreviewsAFrameOtherHitKindsTheUnoccludedInput) {
    set(u"colorOccluded", ColorOrMap{Rgb{0.2f, 0.2f, 0.2f, 0}, {}, true});
    // A base ray at depth 3 with a throughput of 0.05 takes a shortcut: (0.2 + 1) / 2 = 0.6
    // without a single trace.
    c.rayDepth = 3;
    c.pathThroughput = Rgb{0.05f, 0.05f, 0.05f, 0};
    c.rayType = RayType::Base;
    EXPECT_NEAR(color().x, 0.6f, 1e-6f);
    EXPECT_EQ(c.count(Op::traceRay), 0);
    // Only the ray type changes, and the shortcut no longer applies: rays are traced, and being
    // free they give 1.
    c.rayType = RayType::Reflect;
    EXPECT_EQ(color().x, 1);
    EXPECT_EQ(c.count(Op::traceRay), 4);  // max(4, trunc(0.05 x 12))

    c.rayType = RayType::Base;
    c.rayDepth = 1;
    c.materialPreview = true;
    // The four rays of the reflected case are still in the log. Clearing it lets the zero counts
    // below mean that nothing was traced since.
    c.clearLog();
    // The preview depends on u and v alone here: the middle shows the unoccluded colour, the edge
    // at u = 0 the occluded 0.2, and u = 0.75 the even mix of 0.6.
    for (const auto& [u, v, expected] :
         {std::tuple{0.5f, 0.5f, 1.0f}, std::tuple{0.0f, 0.3f, 0.2f}, std::tuple{0.75f, 0.5f, 0.6f}}) {
        c.uvws[0] = Pos{u, v, 0, 0};
        EXPECT_NEAR(color().x, expected, 1e-6f);
    }
    EXPECT_EQ(c.count(Op::traceRay), 0);

    // Preview is switched off so that the hit kind accounts for the missing rays.
    c.materialPreview = false;
    c.hitKind = HitKind::Environment;
    EXPECT_EQ(color().x, 1);
    EXPECT_EQ(c.count(Op::traceRay), 0);
    // No distance: unoccluded, untraced.
    c.hitKind = HitKind::Surface;
    // The zero has to come from a distance map, since the multiplier property does not go below
    // 0.0001.
    const EntityHolder<ProbeMap> zero = ProbeMap::make();
    zero->mono = MonoAlpha{0, 1};
    remake();
    set(u"distanceMap", ColorOrMap{Rgb{}, zero, true});
    EXPECT_EQ(color().x, 1);
    EXPECT_EQ(c.count(Op::traceRay), 0);
}

TEST_F(Ao, TheRayCountFollowsTheThroughputAndIsFourForNotANumber) {
    constexpr float inf = std::numeric_limits<float>::infinity(),
                    nan = std::numeric_limits<float>::quiet_NaN();
    // The count is throughput times samples, truncated and held between 4 and five times the
    // samples: 0.1 x 12 = 1.2 gives 4, 10 x 12 = 120 gives 60, and 0.5 x 13 = 6.5 gives 6.
    // Infinity and 1e30 end at the upper bound, negative values and not-a-number at 4.
    const struct {
        float tm;
        int32_t n, expected;
    } rows[] = {{1, 12, 12},  {0.1f, 12, 4}, {10, 12, 60},  {0.5f, 13, 6},      {0.99f, 100, 99},
                {nan, 12, 4}, {inf, 12, 60}, {-inf, 12, 4}, {1e30f, 999, 4995}, {-3, 12, 4}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tm);
        EXPECT_EQ(AoMap::rayCount(row.tm, row.n), row.expected);
    }
    // Through the context: a throughput that is not a number traces four rays, and the result
    // is a number.
    c.pathThroughput = Rgb{nan, 1, 1, 0};
    c.traceScript.assign(4, {hitAt(0.5f, 2, 0.5f)});
    const RgbAlpha result = color();
    EXPECT_EQ(c.count(Op::generateRandom2), 4);
    // The average has to be taken over the four rays traced. Dividing by the 12 samples asked for
    // would give about 0.83.
    EXPECT_NEAR(result.x, 0.5f, 1e-6f);
}

TEST_F(Ao, NotANumberTransmissionLeavesTheUnoccludedInput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // All 12 rays return a transmission that is not a number. If it reached the colour, the
    // comparisons with 1 would fail.
    c.traceScript.assign(12, {hitAt(0.5f, 2, nan)});
    const RgbAlpha result = color();
    EXPECT_EQ(result.x, 1);
    EXPECT_EQ(result.w, 1);
}

TEST_F(Ao, TheHorizonLiftAndTheDirectionWithoutLength) {
    // The offset is added to the floor's +z normal and the sum is judged against normals[0], which
    // the row sets. In row two the sum (10, 0, 0) lies in the surface and is raised slightly above
    // it. In row three the sum (0.001, 0, -2) points below, so the reference is used. In row four
    // the sum has no length, and the direction becomes the tilted normals[0].
    const struct {
        const char* name;
        Dir offset, geometric, expected;
    } rows[] = {
        {"none", {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}},
        {"in the plane: lifted", {10, 0, -1, 0}, {0, 0, 1, 0}, {0.99996918f, 0, 0.00785386f, 0}},
        {"straight down: the reference", {0.001f, 0, -3, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}},
        {"no length: the reference", {0, 0, -1, 0}, {0, 0.6f, 0.8f, 0}, {0, 0.6f, 0.8f, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        remake();
        set(u"rayDirectionality", 1.0f);  // with r0 = 0 the lobe gives the axis exactly
        set(u"maxSamplesCount", int32_t{4});
        set(u"offset", row.offset);
        TestShadeContext t = c;
        t.normals[0] = row.geometric;
        t.randomSamples.assign(4, Vector2{0, 0});
        map->evalColor(t, nullptr);
        ASSERT_EQ(t.traceQueries.size(), 4u);
        const Dir d = t.traceQueries[0].direction;
        EXPECT_NEAR(d.x, row.expected.x, 1e-6f);
        EXPECT_NEAR(d.y, row.expected.y, 1e-6f);
        EXPECT_NEAR(d.z, row.expected.z, 1e-6f);
    }
}

// The floor's normals are its own (+z); seen from below, "outside" is below.
TEST_F(Ao, NormalModesChooseTheSideOfEachRay) {
    // The field up is the expected sign of z. The outside of a front face is up, and backFace
    // turns that round. Both chooses by the first random number: 0.75 takes the outside and 0.25
    // the inside.
    const struct {
        AoMap::NormalMode mode;
        float r0;
        bool backFace, up;
    } rows[] = {
        {AoMap::NormalMode::Outside, 0.3f, false, true}, {AoMap::NormalMode::Inside, 0.3f, false, false},
        {AoMap::NormalMode::Both, 0.75f, false, true},   {AoMap::NormalMode::Both, 0.25f, false, false},
        {AoMap::NormalMode::Outside, 0.3f, true, false}, {AoMap::NormalMode::Inside, 0.3f, true, true},
        {AoMap::NormalMode::Both, 0.75f, true, false},   {AoMap::NormalMode::Both, 0.25f, true, true}};
    for (const auto& row : rows) {
        // Packs the row into digits for the failure message: r0 x 4 gives 1 for 0.3 and 0.25, and
        // 3 for 0.75.
        SCOPED_TRACE(int(row.mode) * 100 + int(row.r0 * 4) * 10 + row.backFace);
        remake();
        set(u"normalMode", row.mode);
        set(u"maxSamplesCount", int32_t{4});
        TestShadeContext t = c;
        t.backFace = row.backFace;
        // The four rays get the same random pair, so they must agree on the side and one
        // expectation serves them all.
        t.randomSamples.assign(4, Vector2{row.r0, 0.1f});
        map->evalColor(t, nullptr);
        ASSERT_EQ(t.traceQueries.size(), 4u);
        for (const TraceQuery& q : t.traceQueries) EXPECT_EQ(q.direction.z > 0, row.up);
    }
}

// Each input marks the log with an operation of its own.
TEST_F(Ao, TheDistanceComesBeforeTheDrawsAndTheOccludedInputBeforeTheUnoccluded) {
    const EntityHolder<ProbeMap> distance = ProbeMap::make(), occluded = ProbeMap::make(),
                                 unoccluded = ProbeMap::make();
    // The getters called in these three functions are only markers. Their results are multiplied
    // by 0 or add nothing, so the inputs still answer 1, black and white.
    distance->monoFunction = [](const IShadeContext& t) { return MonoAlpha{1 + 0 * t.getMotionVector(), 1}; };
    occluded->colorFunction = [](const IShadeContext& t) { return RgbAlpha{t.getIor() * 0, 0, 0, 1}; };
    unoccluded->colorFunction = [](const IShadeContext& t) {
        return RgbAlpha{1 + t.getPositionDerivative(), 1, 1, 1};
    };
    set(u"distanceMap", ColorOrMap{Rgb{}, distance, true});
    set(u"colorOccluded", ColorOrMap{Rgb{}, occluded, true});
    set(u"colorUnoccluded", ColorOrMap{Rgb{}, unoccluded, true});
    set(u"maxSamplesCount", int32_t{4});
    // Half-transparent hits give an occlusion of 0.5, so both colours take part in the mix.
    c.traceScript.assign(4, {hitAt(0.5f, 2, 0.5f)});
    EXPECT_NEAR(color().x, 0.5f, 1e-6f);
    std::vector<Op> seen;
    // Operations other than these five are left out, since the test fixes only the order among
    // them.
    for (Op op : c.ops())
        if (op == Op::getIor || op == Op::getMotionVector || op == Op::getPositionDerivative ||
            op == Op::generateRandom2 || op == Op::traceRay)
            seen.push_back(op);
    // The distance is asked for once, then a draw and a trace alternate ray by ray, and the
    // colours follow when the tracing is done.
    std::vector<Op> expected = {Op::getMotionVector};
    for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {Op::generateRandom2, Op::traceRay});
    expected.insert(expected.end(), {Op::getIor, Op::getPositionDerivative});
    EXPECT_EQ(seen, expected);
}

TEST_F(Ao, ATracerThatDoesNotAdvanceEndsTheRay) {
    set(u"excludeMode", Exclude::Other);
    set(u"maxSamplesCount", int32_t{4});
    // Under Other a hit on object 9 is excluded, so a tracer that keeps reporting hits would make
    // the ray restart without end. A ray that is given up counts as free, hence the result of 1.
    for (const StuckTracerCase& row : stuckTracerCases(1e-6f, AoMap::kMaxRetraces)) {
        SCOPED_TRACE(row.name);
        TestShadeContext t = c;
        // Declared inside the loop so that the tracer's count starts at 0 for each case.
        int calls = 0;
        t.tracer = stuckTracer(row.step, 0.1f, 0.1f, calls, [](float d) { return hitAt(d, 9); });
        EXPECT_EQ(map->evalColor(t, nullptr).x, 1);
        EXPECT_EQ(calls, 4 * row.callsPerRay);
    }
}

TEST_F(Ao, TheCacheAnswersTheSameKindAndAMonoRequestIsComputedAnew) {
    // Enough hits for two full evaluations of 12 rays. A further one would show in the trace
    // count.
    c.traceScript.assign(24, {hitAt(0.5f, 2, 0.5f)});
    MapCache cache;
    const RgbAlpha first = map->evalColor(c, &cache);
    EXPECT_EQ(c.count(Op::traceRay), 12);
    EXPECT_EQ(map->evalColor(c, &cache).x, first.x);
    EXPECT_EQ(c.count(Op::traceRay), 12);
    // The cache holds a colour by now, which does not serve a mono request. Twelve more rays are
    // traced, and the result becomes a second entry behind the first.
    const MonoAlpha mono = map->evalMono(c, &cache);
    EXPECT_EQ(c.count(Op::traceRay), 24);
    EXPECT_NEAR(mono.mono, 0.5f, 1e-6f);
    EXPECT_EQ(mono.alpha, 1);
    ASSERT_EQ(cache.count, 2);
    EXPECT_EQ(cache.values[1].x, mono.mono);
    EXPECT_TRUE(std::isnan(cache.values[1].z) && std::isnan(cache.values[1].w));
}

TEST_F(Ao, APreparedMapGivesEveryThreadTheSingleThreadResults) {
    const AnalyticScene scene = sphereAndBlockerScene();
    const Camera camera = pinholeCamera(PrecisePos{0, -5, 3});
    set(u"distanceMultiplier", 1.5f);
    // One map instance serves all the threads, so an evaluation that wrote to shared state could
    // show up as a result that differs from the single-thread one.
    expectEveryThreadMatches(*map, EvalKind::Color, scene, camera, 16, 6);
}

TEST_F(Ao, GoldenImagesInsideAnOpenBoxAndUnderASphereAndAHalfTransparentBlocker) {
    // Twice the size, so that the host's 0.05 start offset is small beside the walls.
    AnalyticScene box;
    Shape mesh = openBoxMesh(handle(2));
    mesh.objectToWorld = scaleTranslate(2, 0, 0, 0);
    box.add(std::move(mesh));
    const Camera boxCamera = pinholeCamera(PrecisePos{1.6, -3.5, 10});
    const AnalyticScene blocker = sphereAndBlockerScene();
    Camera blockerCamera = pinholeCamera(PrecisePos{0.4, -6, 1.4});
    blockerCamera.target = Pos{0.2f, 0, -0.5f, 0};
    // The rows point at the scenes and cameras above, which have to outlive the loop.
    const struct {
        const char* name;
        const AnalyticScene* scene;
        const Camera* camera;
        float distance;
        int width;
    } rows[] = {{"ao_open_box", &box, &boxCamera, 2.0f, 96},
                {"ao_sphere_and_blocker", &blocker, &blockerCamera, 1.5f, 128}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        remake();
        set(u"distanceMultiplier", row.distance);
        set(u"maxSamplesCount", int32_t{32});
        // The row's name also selects the stored image, so renaming a row means renaming its
        // image.
        expectMatchesGolden(renderMap(*map, EvalKind::Color, row.scene, *row.camera, row.width, 96), row.name,
                            0.02f, 1);
    }
}

}  // namespace ao_map_test
