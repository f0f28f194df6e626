/*
 * Places a few triangles in space, evaluates the distance map at chosen points and compares the
 * results with distances worked out by hand or by brute force. The fixture holds one map; since a
 * map is prepared once, tests that vary properties make a new one for each case and set everything
 * before the first evaluation. Probe maps plugged in as inputs record which inputs are evaluated,
 * how often and in what order. The later tests prepare on one thread and evaluate on many, prepare
 * from inside scheduler tasks, and compare a rendered image with a stored one.
 */
#include "sources/Tintwork/maps/distance_map.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/maps/text_map.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/thread/scheduler.h"
#include "sources/VerrinLib/thread/task.h"
#include "sources/VerrinLib/utility/quantity.h"
#include "sources/VerrinLib/verrin_test.h"

namespace distance_map_test {

using namespace tintwork::testing;
using kestrix::testing::units;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// A triangle is a corner and two edge vectors from it, not three corners; the order of the edges
// decides the side its normal points to.
TriangleGeometry triangle(Pos a, Dir e1, Dir e2) { return TriangleGeometry{a, e1, e2}; }

// A large triangle in the plane z = 0 whose normal cross(e1, e2) is +z; (0, 0) is inside it.
TriangleGeometry floorTriangle() { return triangle({-10, -10, 0, 0}, {30, 0, 0, 0}, {0, 30, 0, 0}); }

// The cube [-1, 1]^3 as 12 triangles whose normals cross(e1, e2) face outwards.
std::vector<TriangleGeometry> closedBox() {
    // For a face with unit normal n, the corner p0 is n - t1 - t2, and both triangles share the
    // diagonal 2 * (t1 + t2). The first face has t1 = +y and t2 = +z, so n = +x and p0 = (1, -1,
    // -1). Either triangle's cross product is 4 * n, which the fast inside test relies on.
    const struct {
        Dir t1, t2;  // cross(t1, t2) is the outward normal
    } faces[] = {{{0, 1, 0, 0}, {0, 0, 1, 0}}, {{0, 0, 1, 0}, {0, 1, 0, 0}}, {{0, 0, 1, 0}, {1, 0, 0, 0}},
                 {{1, 0, 0, 0}, {0, 0, 1, 0}}, {{1, 0, 0, 0}, {0, 1, 0, 0}}, {{0, 1, 0, 0}, {1, 0, 0, 0}}};
    std::vector<TriangleGeometry> triangles;
    for (const auto& f : faces) {
        const Dir n = cross(f.t1, f.t2);
        const Pos p0 = Pos{n.x, n.y, n.z, 0} + (-f.t1) + (-f.t2);
        triangles.push_back(triangle(p0, f.t1 * 2, (f.t1 + f.t2) * 2));
        triangles.push_back(triangle(p0, (f.t1 + f.t2) * 2, f.t2 * 2));
    }
    return triangles;
}

// Many small triangles scattered in [-4, 4]^3, for the hierarchy's parallel build.
std::vector<TriangleGeometry> scattered(int count, unsigned seed) {
    // The seed is an argument so that a test gets the same triangles on each run. Edges of at most
    // 0.2 per axis keep the triangles small against the volume they are spread over.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> at(-4, 4), edge(-0.2f, 0.2f);
    std::vector<TriangleGeometry> triangles;
    for (int i = 0; i < count; ++i)
        triangles.push_back(triangle({at(random), at(random), at(random), 0},
                                     {edge(random), edge(random), edge(random), 0},
                                     {edge(random), edge(random), edge(random), 0}));
    return triangles;
}

class DistanceMapTest : public OneMapTest<> {
protected:
    DistanceMapTest() : OneMapTest(u"Morvek.DistanceMap") {}
    // Has to be called before the first evaluation or preparation of the map, which copies the
    // list.
    void setTriangles(const std::vector<TriangleGeometry>& triangles) {
        setListItems(*map->getData(), u"distanceFrom", triangles);
    }
    // Gives the tests access to prepared() and isInside(), which the map interface does not offer.
    // The cast is valid because the fixture creates this class by name.
    const DistanceMap& distanceMap() const { return static_cast<const DistanceMap&>(*map); }
    // A context at a world position with the three normals set to +z, which tests of the bump
    // replace where they need another direction.
    static TestShadeContext at(float x, float y, float z) {
        TestShadeContext c;
        c.worldPosition = PrecisePos{x, y, z};
        c.normals = {Dir{0, 0, 1, 0}, Dir{0, 0, 1, 0}, Dir{0, 0, 1, 0}};
        return c;
    }
};

// Compares with a tolerance of 1e-6, as the blend rounds; alpha is expected to be 1 unless a case
// says otherwise.
void expectColor(const RgbAlpha& c, float r, float g, float b, float a = 1) {
    EXPECT_NEAR(c.x, r, 1e-6f);
    EXPECT_NEAR(c.y, g, 1e-6f);
    EXPECT_NEAR(c.z, b, 1e-6f);
    EXPECT_NEAR(c.w, a, 1e-6f);
}

TEST_F(DistanceMapTest, TheParametersInOrderWithTheirDefaultsValidatorsAndMetadata) {
    const GenericDataObject& data = *map->getData();
    EXPECT_EQ(units(data.getName()), u"Morvek.DistanceMap.Data");
    // The order is part of the expectation as well as the names, so moving a registration fails
    // here.
    const std::vector<std::string> names = parameterNames(data);
    EXPECT_EQ(names, (std::vector<std::string>{"distanceFrom", "distanceNear", "distanceFar", "distanceScale",
                                               "colorNear", "colorFar", "useColorInside", "colorInside",
                                               "normalInsideDetection"}));
    EXPECT_TRUE(readListProperty<TriangleGeometry>(data, u"distanceFrom").empty());
    EXPECT_EQ(readProperty<float>(data, u"distanceNear"), 0.0f);
    EXPECT_EQ(readProperty<float>(data, u"distanceFar"), 1.0f);
    EXPECT_EQ(readProperty<ColorOrMap>(data, u"distanceScale"), constant(1, 1, 1));
    EXPECT_EQ(readProperty<ColorOrMap>(data, u"colorNear"), constant(1, 1, 1));
    EXPECT_EQ(readProperty<ColorOrMap>(data, u"colorFar"), constant(0, 0, 0));
    EXPECT_FALSE(readProperty<bool>(data, u"useColorInside"));
    EXPECT_EQ(readProperty<ColorOrMap>(data, u"colorInside"), constant(1, 0, 0));
    EXPECT_EQ(readProperty<DistanceMap::InsideDetectionMode>(data, u"normalInsideDetection"),
              DistanceMap::InsideDetectionMode::Precise);
    const EnumItems items = getEnumItems(DistanceMap::InsideDetectionMode{});
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(units(items[0].name), u"fast");
    EXPECT_EQ(units(items[1].name), u"precise");

    // Lengths in scene units, at least 0 (not a number too).
    const auto userData = [&](const char16_t* name) -> const DataObjects::UserData& {
        return data.getPropertyDefinition(StringView(name))->getUserData();
    };
    for (const char16_t* name : {u"distanceNear", u"distanceFar"}) {
        // The unit is attached as runtime metadata and not as part of the value, so it is looked
        // up by its key.
        const Quantity* q = getRuntimeUserData<Quantity>(userData(name), StringView(MetadataKey::kQuantity));
        ASSERT_TRUE(q);
        // Index 0 is the length alternative of the quantity, which the next line reads.
        ASSERT_EQ(q->index(), 0);
        EXPECT_EQ(*q->getIf<LengthUnit::Kind>(), LengthUnit::Kind::None);
        set(name, -2.0f);
        // A negative distance is corrected to the minimum, not refused: -2 is stored as 0.
        EXPECT_EQ(readProperty<float>(data, name), 0.0f);
        // Not a number is refused by the data layer and the value kept.
        set(name, 3.0f);
        EXPECT_ANY_THROW(set(name, kNan));
        EXPECT_EQ(readProperty<float>(data, name), 3.0f);
    }
    // The scale is a plain factor and so carries no unit.
    EXPECT_FALSE(
        getRuntimeUserData<Quantity>(userData(u"distanceScale"), StringView(MetadataKey::kQuantity)));

    // The list is always enabled; the inside colour and its mode only while it is used.
    const UiEnabledIf* list =
        getRuntimeUserData<UiEnabledIf>(userData(u"distanceFrom"), StringView(MetadataKey::kUiEnabledIf));
    ASSERT_TRUE(list);
    // The rule is present but its predicate is empty, which is different from having no rule.
    EXPECT_FALSE(list->predicate);
    for (const char16_t* name : {u"colorInside", u"normalInsideDetection"}) {
        const UiEnabledIf* rule =
            getRuntimeUserData<UiEnabledIf>(userData(name), StringView(MetadataKey::kUiEnabledIf));
        ASSERT_TRUE(rule && rule->predicate);
        set(u"useColorInside", false);
        // The predicate is asked twice with the property changed in between, so it must read the
        // current value and not one captured at registration.
        EXPECT_FALSE(rule->predicate(data));
        set(u"useColorInside", true);
        EXPECT_TRUE(rule->predicate(data));
    }
}

TEST_F(DistanceMapTest, TheColourBlendsFromNearToFarOverTheScaledWindow) {
    const struct {
        const char* name;
        // Above (0, 0) the height is the distance to the floor triangle, because the closest point
        // lies within it. With scale 2 the window 0 to 1 becomes 0 to 2, so a height of 0.5 gives
        // t = 0.25 and a grey of 0.75.
        float nearDistance, farDistance, scale, height, expected;  // expected grey
    } rows[] = {
        {"defaults, half way", 0, 1, 1, 0.5f, 0.5f},
        {"on the triangle", 0, 1, 1, 0, 1},
        {"beyond far", 0, 1, 1, 2, 0},
        {"below the triangle", 0, 1, 1, -0.25f, 0.75f},
        {"within near", 1, 3, 1, 0.5f, 1},
        {"between near and far", 1, 3, 1, 2, 0.5f},
        {"scaled window", 0, 1, 2, 0.5f, 0.75f},
        {"far below near: hard switch, nearer", 1, 0.5f, 1, 0.9f, 1},
        {"far below near: hard switch, farther", 1, 0.5f, 1, 1.1f, 0},
        {"equal: just within the distance is near", 1, 1, 1, 0.99f, 1},
        {"equal: exactly at the distance is far, the window's ceiling excluded", 1, 1, 1, 1, 0},
        {"scale 0 on the triangle", 0, 1, 0, 0, 0},
        {"scale 0 away", 0.5f, 1, 0, 0.7f, 0},
        {"scale not a number", 0, 1, kNan, 0.5f, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new map for each row, as one that is already prepared would ignore the new distances.
        map = make();
        setTriangles({floorTriangle()});
        set(u"distanceNear", row.nearDistance);
        set(u"distanceFar", row.farDistance);
        set(u"distanceScale", constant(row.scale, row.scale, row.scale));
        map->callPrepareForRendering();
        const TestShadeContext c = at(0, 0, row.height);
        expectColor(map->evalColor(c, nullptr), row.expected, row.expected, row.expected);
        const MonoAlpha m = map->evalMono(c, nullptr);
        // The inputs are grey, so mono must equal the colour channels whatever the weights are.
        EXPECT_NEAR(m.mono, row.expected, 1e-6f);
        EXPECT_EQ(m.alpha, 1.0f);
    }
}

TEST_F(DistanceMapTest, TheWindowIsPreparedOnceWithFarAtLeastNear) {
    set(u"distanceNear", 2.0f);
    set(u"distanceFar", 1.0f);
    map->callPrepareForRendering();
    const DistanceMap::PreparedData* p = distanceMap().prepared();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->nearDistance, 2.0f);
    // The far distance of 1 was raised to the near distance; the property itself is left alone.
    EXPECT_EQ(p->farDistance, 2.0f);
    EXPECT_FALSE(p->hasInside);
    EXPECT_FALSE(p->fastInside);
    EXPECT_TRUE(p->triangles.empty());
    // Later changes are not seen by the prepared record.
    set(u"distanceFar", 5.0f);
    map->callPrepareForRendering();
    // Still 2 and not 5: a second preparation call on a prepared map does not read the properties
    // again.
    EXPECT_EQ(distanceMap().prepared()->farDistance, 2.0f);
}

TEST_F(DistanceMapTest, ThePreciseTestFindsPointsInsideAClosedBoxAndTheFastOneBehindATriangle) {
    const struct {
        const char* name;
        bool fast;
        bool box;
        Pos p;
        // A lone triangle shows the difference between the tests. Behind it, only the ray along
        // its normal hits, one vote of three, so the precise test says outside; the fast test
        // looks at the facing side alone and says inside.
        bool inside;
    } rows[] = {
        {"precise, inside the box", false, true, {0.2f, 0.3f, -0.15f, 0}, true},
        {"precise, inside near a corner", false, true, {0.8f, -0.7f, 0.9f, 0}, true},
        {"precise, outside beside the box", false, true, {0.2f, 3, -0.15f, 0}, false},
        {"precise, outside below the box", false, true, {0.1f, -0.2f, -1.6f, 0}, false},
        {"fast, behind the triangle", true, false, {0, 0, -0.5f, 0}, true},
        {"fast, in front of the triangle", true, false, {0, 0, 0.5f, 0}, false},
        {"precise, behind an open triangle", false, false, {0, 0, -0.5f, 0}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        map = make();
        set(u"useColorInside", true);
        set(u"colorInside", constant(0.1f, 0.2f, 0.3f));
        // The fast rows use one triangle and the precise ones mostly the box, which gives the rays
        // a closed surface to count.
        setTriangles(row.box ? closedBox() : std::vector<TriangleGeometry>{floorTriangle()});
        set(u"normalInsideDetection",
            row.fast ? DistanceMap::InsideDetectionMode::Fast : DistanceMap::InsideDetectionMode::Precise);
        map->callPrepareForRendering();
        const TestShadeContext c = at(row.p.x, row.p.y, row.p.z);
        const RgbAlpha color = map->evalColor(c, nullptr);
        // An exact comparison works because the inside input is returned without blending; outside
        // points show a mix of white and black, which is grey and cannot match.
        EXPECT_EQ(color.x == 0.1f && color.y == 0.2f && color.z == 0.3f, row.inside);
        // The query without a window finds the nearest triangle whatever its distance.
        const auto [d2, nearest] = distanceMap().prepared()->bvh.getNearestRecord(
            row.p, 0, std::numeric_limits<float>::infinity(), distanceMap().prepared()->triangles);
        EXPECT_EQ(distanceMap().isInside(row.p, nearest), row.inside);
        // -1 stands for no triangle found and must be answered without reading the list.
        EXPECT_FALSE(distanceMap().isInside(row.p, -1));
        EXPECT_GE(d2, 0.0f);
    }
    // Without the inside input nothing is inside.
    map = make();
    setTriangles(closedBox());
    map->callPrepareForRendering();
    // Index 0 is a valid triangle and the point lies in the box, so it is the missing inside input
    // alone that makes this false.
    EXPECT_FALSE(distanceMap().isInside(Pos{0.2f, 0.3f, -0.15f, 0}, 0));
}

// Only "fast" (0) is the fast test: a stored value outside the items is the precise one.
TEST_F(DistanceMapTest, AnInsideModeOutsideItsItemsDetectsAsPrecise) {
    for (const int32_t mode : {7, -1}) {
        SCOPED_TRACE(mode);
        map = make();
        setTriangles({floorTriangle()});
        set(u"useColorInside", true);
        // Writing such a value may succeed or be refused. A refusal leaves the default, which is
        // also the precise test, so the checks after it hold in both cases.
        bool stored = true;
        try {
            set(u"normalInsideDetection", DistanceMap::InsideDetectionMode(mode));
        } catch (const std::exception&) {
            stored = false;
        }
        map->callPrepareForRendering();
        EXPECT_FALSE(distanceMap().prepared()->fastInside);
        // Behind the lone triangle: inside for the fast test, not for the precise one.
        expectColor(map->evalColor(at(0, 0, -0.5f), nullptr), 0.5f, 0.5f, 0.5f);
        // If the write was accepted, the number must be kept as it is and not quietly replaced by
        // a listed item.
        if (stored)
            EXPECT_EQ(int32_t(readProperty<DistanceMap::InsideDetectionMode>(*map->getData(),
                                                                             u"normalInsideDetection")),
                      mode);
    }
}

TEST_F(DistanceMapTest, ARayCrossesATriangleOnlyInFrontOfItsOriginAndNeverInItsPlane) {
    // The half square x, y >= 0, x + y <= 1 in the plane z = 1. The point (0.8, 0.8) lies in the
    // square but beyond the long edge, as its sum is 1.6.
    const TriangleGeometry t = triangle({0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0});
    const struct {
        const char* name;
        Pos origin;
        Dir direction;
        bool crosses;
    } rows[] = {
        {"straight through", {0.2f, 0.2f, 0, 0}, {0, 0, 1, 0}, true},
        {"from above, downwards", {0.2f, 0.2f, 3, 0}, {0, 0, -1, 0}, true},
        {"away from it", {0.2f, 0.2f, 0, 0}, {0, 0, -1, 0}, false},
        {"past the long edge", {0.8f, 0.8f, 0, 0}, {0, 0, 1, 0}, false},
        {"on an edge", {0.5f, 0, 0, 0}, {0, 0, 1, 0}, true},
        {"on a corner", {0, 0, 0, 0}, {0, 0, 1, 0}, true},
        {"beside the first edge", {0.5f, -0.01f, 0, 0}, {0, 0, 1, 0}, false},
        {"in its plane", {-1, 0.2f, 1, 0}, {1, 0, 0, 0}, false},
        {"a degenerate triangle", {0.2f, 0.2f, 0, 0}, {0, 0, 1, 0}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row is chosen by its text: renaming it would pass the good triangle, and the case
        // would fail. The reference keeps the temporary alive until the end of the loop body.
        const TriangleGeometry& tri = std::string(row.name) == "a degenerate triangle"
                                          ? triangle({0, 0, 1, 0}, {1, 0, 0, 0}, {2, 0, 0, 0})
                                          : t;
        EXPECT_EQ(DistanceMap::rayCrosses(tri, row.origin, row.direction), row.crosses);
    }
}

TEST_F(DistanceMapTest, TheScenelessPreviewBlendsByTheDistanceFromTheSwatchCentre) {
    // The grey is 1 minus the distance of uvw from (0.5, 0.5, 0), limited to 0..1. For (0.2, 0.1)
    // the distance is sqrt(0.09 + 0.16) = 0.5; for (3, -2) it is about 3.5, so the far input
    // shows.
    const struct {
        Pos uvw;
        float expected;
    } rows[] = {{{0.5f, 0.5f, 0, 0}, 1}, {{0.5f, 0.75f, 0, 0}, 0.75f}, {{0.5f, 0.5f, 1, 0}, 0},
                {{3, -2, 0, 0}, 0},      {{0.2f, 0.1f, 0, 0}, 0.5f},   {{kNan, 0.5f, 0, 0}, 1}};
    // Triangles are not consulted: the inside colour never shows here.
    setTriangles(closedBox());
    set(u"useColorInside", true);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.uvw.x);
        // The origin lies inside the box, so a map that looked at the triangles would answer with
        // the inside input's red.
        TestShadeContext c = at(0, 0, 0);
        c.scenelessPreview = true;
        c.uvws[0] = row.uvw;
        expectColor(map->evalColor(c, nullptr), row.expected, row.expected, row.expected);
        // In this mode there is no scene, and asking for a position would mean that the triangles
        // were searched after all.
        EXPECT_EQ(c.count(Op::getPosition), 0);
        const Dir bump = map->evalBump(c, nullptr);
        EXPECT_EQ(bump.x, 0.0f);
        EXPECT_EQ(bump.z, 0.0f);
    }
}

TEST_F(DistanceMapTest, ARayThatLeftTheSceneShowsTheFarInput) {
    setTriangles({floorTriangle()});
    set(u"colorFar", constant(0.3f, 0.2f, 0.1f));
    // The point lies on the triangle, where an ordinary hit would show the near input; only the
    // kind of hit makes it far.
    TestShadeContext c = at(0, 0, 0);
    c.hitKind = HitKind::Environment;
    expectColor(map->evalColor(c, nullptr), 0.3f, 0.2f, 0.1f);
    // Mono is the mean of the three channels, (0.3 + 0.2 + 0.1) / 3 = 0.2.
    EXPECT_NEAR(map->evalMono(c, nullptr).mono, 0.2f, 1e-6f);
    EXPECT_EQ(c.count(Op::getPosition), 0);
}

TEST_F(DistanceMapTest, AnEmptyListShowsTheNoObjectsTextClampedAndBuildsNoHierarchy) {
    map->callPrepareForRendering();
    const DistanceMap::PreparedData* p = distanceMap().prepared();
    ASSERT_TRUE(p && p->fallback.map);
    EXPECT_EQ(units(p->fallback.map->getClassName()), u"Morvek.UnsupportedMap");
    EXPECT_EQ(readProperty<String>(*p->fallback.map->getData(), u"text").toUtf8().text(),
              std::string("Distance: no objects"));
    // No build may run over an empty list; the evaluation has to leave by the fallback before it
    // queries the hierarchy.
    EXPECT_TRUE(p->bvh.order.empty());

    // The real text: every channel within [0, 1].
    TestShadeContext shown = at(0, 0, 0);
    shown.unprojected = Vector2{0.5f, 0.5f};
    const RgbAlpha text = map->evalColor(shown, nullptr);
    for (const float v : {text.x, text.y, text.z}) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }

    // A text map whose colours reach beyond [0, 1] and an alpha of its own.
    const EntityHolder<ProbeMap> loud = ProbeMap::make();
    loud->color = RgbAlpha{2, -1, 0.5f, 0.25f};
    loud->mono = MonoAlpha{-3, 0.5f};
    // Swaps the fallback inside the live record, since no property leads to it. The record itself
    // was not created const, so writing through the cast is well defined.
    DistanceMap::PreparedData& mutablePrepared = const_cast<DistanceMap::PreparedData&>(*p);
    mutablePrepared.fallback = ColorOrMap::Evaluator(ColorOrMap{Rgb{0, 0, 0, 0}, loud, true});
    const TestShadeContext c = at(0, 0, 0);
    // 2 is cut to 1 and -1 to 0, while the alpha of 0.25 passes through.
    expectColor(map->evalColor(c, nullptr), 1, 0, 0.5f, 0.25f);
    // Mono follows the same rule: -3 becomes 0 and the alpha of 0.5 is kept.
    const MonoAlpha m = map->evalMono(c, nullptr);
    EXPECT_EQ(m.mono, 0.0f);
    EXPECT_EQ(m.alpha, 0.5f);
}

TEST_F(DistanceMapTest, ASecondEvaluationWithTheSameCacheCostsNothing) {
    setTriangles({floorTriangle()});
    // The scale input is a probe because it is evaluated once per distance query, which makes its
    // counter a count of the queries.
    const EntityHolder<ProbeMap> scale = ProbeMap::make();
    scale->mono = MonoAlpha{1, 1};
    set(u"distanceScale", ColorOrMap{Rgb{}, scale, true});
    TestShadeContext c = at(0, 0, 0.5f);
    MapCache cache;
    const RgbAlpha first = map->evalColor(c, &cache);
    // Taken after the first evaluation, so the checks compare with what one evaluation costs and
    // do not depend on the number itself.
    const int positions = c.count(Op::getPosition), scales = scale->monoCount;
    const RgbAlpha again = map->evalColor(c, &cache);
    EXPECT_EQ(again.x, first.x);
    EXPECT_EQ(again.w, first.w);
    EXPECT_EQ(c.count(Op::getPosition), positions);
    EXPECT_EQ(scale->monoCount, scales);
    // Colour, mono and bump are separate entries.
    map->evalMono(c, &cache);
    // The mono request cannot reuse the colour entry and costs as many position reads again.
    EXPECT_EQ(c.count(Op::getPosition), 2 * positions);
    map->evalBump(c, &cache);
    map->evalBump(c, &cache);
    // Three times and not four: the second of the two bump calls is answered from the cache.
    EXPECT_EQ(c.count(Op::getPosition), 3 * positions);
}

TEST_F(DistanceMapTest, InputsAreEvaluatedInTheirOrder) {
    std::vector<std::string> log;
    // Makes an input that writes its name to the log for both colour and mono requests. Name and
    // value are captured by copy, since the functions are called after probe has returned; the log
    // is captured by reference and has to outlive the maps.
    const auto probe = [&log](const char* name, float mono) {
        const EntityHolder<ProbeMap> m = ProbeMap::make();
        m->monoFunction = [&log, name, mono](const IShadeContext&) {
            log.push_back(name);
            return MonoAlpha{mono, 1};
        };
        m->colorFunction = [&log, name, mono](const IShadeContext&) {
            log.push_back(name);
            return RgbAlpha{mono, mono, mono, 1};
        };
        return ColorOrMap{Rgb{}, m, true};
    };
    // Each of the four inputs is a probe, so an input evaluated without need appears in the log
    // too.
    const auto setUp = [&](float scale) {
        map = make();
        setTriangles({floorTriangle()});
        set(u"distanceScale", probe("scale", scale));
        set(u"colorNear", probe("near", 1));
        set(u"colorFar", probe("far", 0));
        set(u"colorInside", probe("inside", 0.5f));
    };
    const struct {
        const char* name;
        bool inside;
        float height;
        // A blend asks for both inputs even when one has no weight. An inside point asks for
        // neither of them, but still for the scale, because the nearest triangle is looked up
        // first.
        std::vector<std::string> expected;
    } rows[] = {
        {"blend, even at t = 0", false, 0, {"scale", "near", "far"}},
        {"blend beyond far", false, 3, {"scale", "near", "far"}},
        {"inside", true, -0.5f, {"scale", "inside"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setUp(1);
        set(u"useColorInside", row.inside);
        set(u"normalInsideDetection", DistanceMap::InsideDetectionMode::Fast);
        // Prepared before the log is cleared, so that only the evaluation itself is recorded.
        map->callPrepareForRendering();
        // Colour and mono come from the same template and must ask for the inputs in the same
        // order.
        for (const bool mono : {false, true}) {
            log.clear();
            const TestShadeContext c = at(0, 0, row.height);
            if (mono)
                map->evalMono(c, nullptr);
            else
                map->evalColor(c, nullptr);
            EXPECT_EQ(log, row.expected);
        }
    }
    // The hard switch evaluates only the input it shows.
    setUp(0);
    map->callPrepareForRendering();
    log.clear();
    map->evalColor(at(0, 0, 1), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"scale", "far"}));
}

TEST_F(DistanceMapTest, TheBumpTiltsAlongTheGrowingDistanceInsideTheWindowOnly) {
    const auto setUp = [&] {
        map = make();
        setTriangles({floorTriangle()});
        set(u"distanceNear", 0.25f);
        set(u"distanceFar", 1.0f);
    };
    const struct {
        const char* name;
        float height;
        ColorOrMap nearInput, farInput;
        // The tilt is (g - n) * |near - far| with n = +x. In the second row far is brighter, so g
        // is -z towards the triangle, and (-1, 0, -1) * 0.4 gives (-0.4, 0, -0.4).
        Dir expected;
    } rows[] = {
        // Q - P points down (-z); the near input is brighter, so g points up, away from Q.
        {"above, near brighter", 0.5f, constant(1, 1, 1), constant(0, 0, 0), {-1, 0, 1, 0}},
        {"above, far brighter",
         0.5f,
         constant(0.2f, 0.2f, 0.2f),
         constant(0.6f, 0.6f, 0.6f),
         {-0.4f, 0, -0.4f, 0}},
        {"within near", 0.1f, constant(1, 1, 1), constant(0, 0, 0), {0, 0, 0, 0}},
        {"beyond far", 2, constant(1, 1, 1), constant(0, 0, 0), {0, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setUp();
        set(u"colorNear", row.nearInput);
        set(u"colorFar", row.farInput);
        map->callPrepareForRendering();
        TestShadeContext c = at(0, 0, row.height);
        // A normal at right angles to the distance direction puts the two parts of the tilt into
        // separate channels, x for the normal and z for the direction.
        c.normals = {Dir{1, 0, 0, 0}, Dir{1, 0, 0, 0}, Dir{1, 0, 0, 0}};
        const Dir b = map->evalBump(c, nullptr);
        EXPECT_NEAR(b.x, row.expected.x, 1e-6f);
        EXPECT_NEAR(b.y, row.expected.y, 1e-6f);
        EXPECT_NEAR(b.z, row.expected.z, 1e-6f);
    }
    // Inside: no tilt.
    setUp();
    set(u"useColorInside", true);
    set(u"normalInsideDetection", DistanceMap::InsideDetectionMode::Fast);
    map->callPrepareForRendering();
    // The distance of 0.5 lies within the window and the normal is +z, so without the inside test
    // z would be -2.
    EXPECT_EQ(map->evalBump(at(0, 0, -0.5f), nullptr).z, 0.0f);
    // Off the scene, the far input's bump.
    const EntityHolder<ProbeMap> bumpy = ProbeMap::make();
    // Only y is set, so the value can come from this probe and not from a tilt computed along z.
    bumpy->bump = Dir{0, 0.5f, 0, 0};
    setUp();
    set(u"colorFar", ColorOrMap{Rgb{}, bumpy, true});
    map->callPrepareForRendering();
    TestShadeContext off = at(0, 0, 0.5f);
    off.hitKind = HitKind::Environment;
    EXPECT_EQ(map->evalBump(off, nullptr).y, 0.5f);
}

TEST_F(DistanceMapTest, DegenerateTrianglesAreMeasuredAsPointsAndSegments) {
    const struct {
        const char* name;
        TriangleGeometry t;
        Pos p;
        float distance;
    } rows[] = {
        {"a point", triangle({0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}), {0.3f, 0, 0.4f, 0}, 0.5f},
        {"a segment by a zero edge",
         triangle({0, 0, 0, 0}, {0, 0, 0, 0}, {2, 0, 0, 0}),
         {1, 0, 0.6f, 0},
         0.6f},
        {"a segment by equal edges", triangle({0, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 0, 0}), {3, 0, 0, 0}, 1},
        {"collinear edges", triangle({0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}), {1, 0.25f, 0, 0}, 0.25f},
    };
    // Run with and without the inside input because the two cases search differently: over any
    // distance, or within the window only.
    for (const bool inside : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (inside ? ", with the inside input" : ""));
            map = make();
            set(u"useColorInside", inside);
            setTriangles({row.t});
            map->callPrepareForRendering();
            // The default window is 0 to 1 from white to black, so the grey is 1 minus the
            // distance.
            const float expected = 1 - row.distance;
            const RgbAlpha c = map->evalColor(at(row.p.x, row.p.y, row.p.z), nullptr);
            // Never inside: the precise test takes the normal (0, 0, 1) and a lone triangle is no
            // closed surface.
            EXPECT_NEAR(c.x, expected, 1e-5f);
            EXPECT_NEAR(c.y, expected, 1e-5f);
            // A degenerate triangle has no normal to divide by, so the bump could easily turn into
            // something that is not a number.
            EXPECT_TRUE(std::isfinite(map->evalBump(at(row.p.x, row.p.y, row.p.z), nullptr).x));
        }
    }
}

TEST_F(DistanceMapTest, PositionsAndTrianglesThatAreNotNumbersGiveTheFarInputOrAreSkipped) {
    std::vector<TriangleGeometry> triangles = scattered(64, 3);
    triangles.push_back(floorTriangle());
    // Places the bad triangles at the positions 0, 7, 14 and so on up to 49, so that they are
    // spread among good ones instead of sitting together at one end.
    for (int i = 0; i < 8; ++i)
        triangles.insert(
            triangles.begin() + 7 * i,
            triangle({kNan, 0, 0, 0}, {1, 0, 0, 0}, {0, std::numeric_limits<float>::infinity(), 0, 0}));
    for (const bool inside : {false, true}) {
        SCOPED_TRACE(inside);
        map = make();
        setTriangles(triangles);
        set(u"useColorInside", inside);
        set(u"distanceFar", 20.0f);
        map->callPrepareForRendering();
        // A position that is not a number: the far input, no hang.
        expectColor(map->evalColor(at(kNan, 0, 0), nullptr), 0, 0, 0);
        // The distance is not a number either, so it lies within no window and the bump stays
        // zero.
        EXPECT_EQ(map->evalBump(at(0, kNan, 0), nullptr).x, 0.0f);
        // The triangles that are numbers are all still found: the distance is the brute-force one.
        const DistanceMap::PreparedData& p = *distanceMap().prepared();
        std::mt19937 random(5);
        // Hides the fixture's at() from here on, which is why the evaluations come before it.
        std::uniform_real_distribution<float> at(-6, 6);
        for (int k = 0; k < 50; ++k) {
            const Pos q{at(random), at(random), at(random), 0};
            float best = std::numeric_limits<float>::infinity();
            for (const TriangleGeometry& t : triangles) {
                const Dir d = closestPointOnTriangle(t, q) - q;
                const float d2 = dot(d, d);
                // The comparison is false for a distance that is not a number, so the bad
                // triangles drop out of the brute-force search.
                if (d2 < best) best = d2;
            }
            // Equal to the last bit, not just close: the hierarchy may skip triangles but must
            // measure the ones it visits the same way.
            EXPECT_EQ(p.bvh.getNearestRecord(q, 0, std::numeric_limits<float>::infinity(), p.triangles).first,
                      best);
        }
    }
}

TEST_F(DistanceMapTest, APreparedMapGivesEveryThreadTheSingleThreadResults) {
    setTriangles(scattered(3000, 11));
    set(u"distanceNear", 0.05f);
    set(u"distanceFar", 0.6f);
    set(u"useColorInside", true);
    set(u"normalInsideDetection", DistanceMap::InsideDetectionMode::Precise);
    // Prepared here, before any thread starts, so the threads only read the record.
    map->callPrepareForRendering();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-4.5f, 4.5f);
    std::vector<Pos> points;
    for (int i = 0; i < 400; ++i)
        points.push_back(Pos{coordinate(random), coordinate(random), coordinate(random), 0});
    std::vector<RgbAlpha> single;
    std::vector<Dir> singleBumps;
    for (const Pos& p : points) {
        // The expected values come from the same map without concurrency; the test is about
        // agreement, not about the values being right.
        single.push_back(map->evalColor(at(p.x, p.y, p.z), nullptr));
        singleBumps.push_back(map->evalBump(at(p.x, p.y, p.z), nullptr));
    }
    constexpr int kThreads = 8;
    // One counter per thread, written by that thread alone, so no lock is needed. The counters are
    // checked on the test's thread after the join.
    std::vector<int> mismatches(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < points.size(); ++i) {
                // Each thread starts 37 points after the one before it and wraps around, so that
                // they work on different parts of the hierarchy at the same time yet each covers
                // all points.
                const std::size_t k = (i + std::size_t(t) * 37) % points.size();
                const Pos& p = points[k];
                const RgbAlpha c = map->evalColor(at(p.x, p.y, p.z), nullptr);
                const Dir b = map->evalBump(at(p.x, p.y, p.z), nullptr);
                // Exact comparison: the same input on the same record must give the same bits.
                if (c.x != single[k].x || c.y != single[k].y || c.z != single[k].z || c.w != single[k].w ||
                    b.x != singleBumps[k].x || b.y != singleBumps[k].y || b.z != singleBumps[k].z)
                    ++mismatches[std::size_t(t)];
            }
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[std::size_t(t)], 0);
}

// Prepares a map from inside a task; the build then runs its own tasks on the same scheduler.
class PrepareTask final : public Task {
public:
    // Keeps references only, so the map and the counter have to outlive the task.
    PrepareTask(const IMap& map, std::atomic<int>& done) : m_map(map), m_done(done) {}

protected:
    SharedPtr<Task> execute() override {
        m_map.callPrepareForRendering();
        // Counted after the preparation has returned; a task that is stuck in it is missing from
        // the total.
        ++m_done;
        return {};
    }

private:
    const IMap& m_map;
    std::atomic<int>& m_done;
};

TEST_F(DistanceMapTest, PreparingFromInsideAsManyTasksAsWorkersDoesNotDeadlock) {
    const std::vector<TriangleGeometry> triangles = scattered(4000, 13);
    setTriangles(triangles);
    // The map of the fixture is prepared outside any task and serves as the reference for the
    // hierarchies built inside them.
    map->callPrepareForRendering();
    for (const int32_t workers : {1, 2, 4}) {
        // With one shared map the tasks compete for the same preparation; with a map each, several
        // builds run on the scheduler at once.
        for (const bool shared : {true, false}) {
            SCOPED_TRACE(std::to_string(workers) + (shared ? " workers, one map" : " workers, a map each"));
            Scheduler scheduler(String(u"DistanceMapTest"), SchedulerWorkerThreadPriority::Normal, workers);
            // Uses the number of workers that the scheduler reports, since the test needs exactly
            // one task for each of them.
            const int32_t w = scheduler.parallelWorkerThreadsCount();
            std::vector<EntityHolder<IMap>> maps;
            for (int32_t i = 0; i < (shared ? 1 : w); ++i) {
                maps.push_back(make());
                setListItems(*maps.back()->getData(), u"distanceFrom", triangles);
            }
            std::atomic<int> done{0};
            std::vector<SharedPtr<Task>> tasks;
            // With as many preparations as workers, none may be left idle to run the tasks that a
            // build submits. A waiting build therefore has to run them itself, or nothing moves
            // on.
            for (int32_t i = 0; i < w; ++i) {
                tasks.push_back(makeSharedPtr<PrepareTask>(*maps[shared ? 0 : std::size_t(i)], done));
                scheduler.submit(tasks.back(), TaskPriority::High);
            }
            bool finished = true;
            // The wait stands on the left of the &&, so the remaining tasks are still waited for
            // after one has timed out.
            for (const SharedPtr<Task>& task : tasks) finished = task->waitFor(60000) && finished;
            if (!finished) {
                ADD_FAILURE() << "the preparations did not finish";
                std::abort();  // the scheduler's workers are stuck: nothing can be torn down
            }
            EXPECT_EQ(done.load(), w);
            // Every map answers as one prepared on the test's thread.
            for (const EntityHolder<IMap>& m : maps) {
                const auto& built = static_cast<const DistanceMap&>(*m).prepared()->bvh;
                const auto& reference = distanceMap().prepared()->bvh;
                // Both hierarchies are queried with the reference's triangles, which works because
                // the maps were given the same list. The comparison covers the distance and the
                // index of the nearest triangle.
                for (const Pos& p : {Pos{0, 0, 0, 0}, Pos{1, -2, 3, 0}, Pos{-3.5f, 2, 0.5f, 0}})
                    EXPECT_EQ(built.getNearestRecord(p, 0, 100, distanceMap().prepared()->triangles),
                              reference.getNearestRecord(p, 0, 100, distanceMap().prepared()->triangles));
            }
        }
    }
}

// Distance to a few triangles floating over the plane z = 0 and crossing it, seen from above
// at an angle: grey by distance, the closed box's inside in red where the plane cuts it.
TEST_F(DistanceMapTest, GoldenImageOfTheDistanceToTrianglesWithInsideDetection) {
    std::vector<TriangleGeometry> triangles = closedBox();
    // Only the corner is moved, as the edges are relative to it. The box then spans x from -1.6 to
    // 0.4 and y from -0.7 to 1.3, and the plane z = 0 cuts it half way up.
    for (TriangleGeometry& t : triangles) t.point = t.point + Dir{-0.6f, 0.3f, 0, 0};
    triangles.push_back(triangle({0.8f, -1.4f, 0.3f, 0}, {1.2f, 0.4f, 0, 0}, {0.2f, 1.1f, 0.4f, 0}));
    // Both edges are zero, so this is a single point above the plane, and it is measured as one.
    triangles.push_back(triangle({-1.8f, -1.6f, 0.6f, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}));
    setTriangles(triangles);
    set(u"distanceNear", 0.05f);
    set(u"distanceFar", 1.2f);
    set(u"colorNear", constant(1, 0.9f, 0.6f));
    set(u"colorFar", constant(0.05f, 0.1f, 0.3f));
    set(u"useColorInside", true);
    set(u"colorInside", constant(0.9f, 0.1f, 0.1f));
    Shape plane;
    plane.size = 6;
    // Shifts the plane in x and y only: it stays at z = 0, where it runs through the box.
    plane.objectToWorld = scaleTranslate(1, -3, -3, 0);
    AnalyticScene scene;
    scene.add(plane);
    Camera camera = pinholeCamera(PrecisePos{0, -3.5, 5});
    camera.verticalFovDegrees = 55;
    expectMatchesGolden(renderMap(*map, EvalKind::Color, &scene, camera, 96, 96), "distance_triangles_inside",
                        0.02f, 0.5f);
}

}  // namespace distance_map_test
