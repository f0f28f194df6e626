/*
 * Checks the triplanar map through its evaluation calls: probe inputs record the UVW, footprint,
 * bump frame and context they are asked with, and the tests compare these with projections worked
 * out by hand. The fixture holds the map, the probes, the records and a context that plays the
 * host. Parameters take effect at a map's first preparation, so tests that vary one build a new
 * map per row, while normals, hit kind and transforms belong to the context and may change between
 * calls. Records pile up in one list, so loops clear it before the evaluation they inspect.
 */
#include "sources/Tintwork/maps/triplanar_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <concepts>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/randomization.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/analytic_scene.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/Tintwork/uv_mapper.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/verrin_test.h"

namespace triplanar_map_test {

using namespace Verrin;
using namespace tintwork::testing;
using Axis = TriplanarMap::Axis;
using Space = TriplanarMap::Space;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// What one input saw of its context.
struct Seen {
    // Index of the probe that was asked: 0 for inputMaps.x, 1 for y, 2 for z.
    int input;
    Pos uvw;
    Dir dUvw;
    Matrix33 bumpBase;
    // Kept for comparing addresses. A decorator context need not outlive the evaluation, so this
    // must not be dereferenced afterwards.
    const IShadeContext* context;
};

// Gives a test an unprepared map with three recording inputs. Set parameters before the first
// evaluation; after it, a changed parameter no longer reaches the result.
class TriplanarMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        Tintwork::startup();
        // Each input shows the UVW it is asked at, with alpha 0.25.
        for (int i = 0; i < 3; ++i) {
            probes[i] = ProbeMap::make();
            // Captures the fixture, so a probe must not be evaluated after the fixture is gone.
            // The alpha of 0.25 differs from the 1 the map returns, which shows that input alpha
            // is not passed on.
            probes[i]->colorFunction = [this, i](const IShadeContext& c) {
                const Pos p = c.getUvw(0);
                seen.push_back(Seen{i, p, c.getDUvw(0), c.getBumpBase(0), &c});
                return RgbAlpha{p.x, p.y, p.z, 0.25f};
            };
        }
        map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.TriplanarMap"));
        ASSERT_TRUE(map);
        set(u"inputMaps.x", holding(probes[0]));
        set(u"inputMaps.y", holding(probes[1]));
        set(u"inputMaps.z", holding(probes[2]));
        // A surface hit in world space unless a test says otherwise.
        context.worldPosition = PrecisePos{0.3, -0.2, 0.1};
        // Index 2 is the normal that chooses the axis on a surface; index 1 is the shading normal,
        // which a preview blends by and the rebuilt bump frame takes.
        context.normals = {Dir{0, 0, 1, 0}, Dir{0, 0, 1, 0}, Dir{0, 0, 1, 0}};
    }
    // The entities are released before the library shuts down, the map first because its
    // parameters refer to the probes.
    void TearDown() override {
        map = {};
        for (auto& probe : probes) probe = {};
        Tintwork::shutdown();
    }

    // Through the validators; records without an equality are stored as they are.
    template <class T>
    void set(const char16_t* name, const T& value) {
        if constexpr (std::equality_comparable<T>)
            writeProperty(*map->getData(), name, value);
        else
            storeParameter(*map->getData(), name, value);
    }
    // A new map of three constant inputs: red for x, green for y, blue for z, so a colour shows
    // the weights (parameters reach evaluation only through a map's first preparation).
    void weightColours(float blending) {
        // Replaces the fixture's map, so the following set() calls write to the new one and the
        // recording probes are no longer its inputs.
        map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.TriplanarMap"));
        set(u"useOnlyMap0", false);
        set(u"inputMaps.x", constant(1, 0, 0));
        set(u"inputMaps.y", constant(0, 1, 0));
        set(u"inputMaps.z", constant(0, 0, 1));
        set(u"blending", constant(blending, blending, blending));
        set(u"space", Space::World);
    }
    // The cache is new on each call because the map's key holds the map and the output kind but
    // not the normal: a shared cache would return the colour of the previous normal.
    RgbAlpha colorAt(const Dir& normal) {
        context.normals[2] = normal;
        MapCache cache;
        return map->evalColor(context, &cache);
    }
    // The UVW that the only evaluated input saw.
    Seen onlySeen() {
        // A non-fatal check, since a fatal one cannot be used in a function that returns a value.
        // With no record a default one is returned, so back() is not called on an empty vector.
        EXPECT_EQ(seen.size(), 1u);
        return seen.empty() ? Seen{} : seen.back();
    }

    EntityHolder<IMap> map;
    EntityHolder<ProbeMap> probes[3];
    // Filled by colour evaluations alone; mono and bump calls are counted by the probes instead.
    std::vector<Seen> seen;
    TestShadeContext context;
};

// Compares x, y and z and leaves the fourth lane out.
void expectPos(const Pos& p, float x, float y, float z, float tolerance = 1e-6f) {
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
    EXPECT_NEAR(p.z, z, tolerance);
}

TEST_F(TriplanarMapTest, TheParametersInOrderWithTheirDefaultsAndMetadata) {
    const GenericDataObject& data = *map->getData();
    const std::vector<std::string> names = parameterNames(data);
    EXPECT_EQ(names, (std::vector<std::string>{"inputMaps", "planes", "blending", "useOnlyMap0", "uvwScale",
                                               "uvwOffset", "uvwRotation", "flipMappingOnBackside", "space",
                                               "customTransform"}));
    EXPECT_EQ(kestrix::testing::utf8(data.getName()), "Morvek.TriplanarMap.Data");
    const GenericDataObject inputs = nestedDataObject(data, u"inputMaps");
    EXPECT_EQ(kestrix::testing::utf8(inputs.getName()), "Morvek.TriplanarMap.InputMaps");
    // Compared by address: the parameter refers to the very probe the fixture stored, not to a
    // copy.
    EXPECT_EQ(readProperty<ColorOrMap>(inputs, u"x").map.get(), probes[0].get());
    const TriplanarMap::Planes planes = readProperty<TriplanarMap::Planes>(data, u"planes");
    // Each row is right-handed, u cross v giving the axis projected along. That is where minusX
    // comes in: x cross z is -y, so the y row needs (-x) cross z = y.
    const TriplanarMap::Planes expected = {
        {{Axis::Y, Axis::Z, Axis::X}, {Axis::MinusX, Axis::Z, Axis::Y}, {Axis::X, Axis::Y, Axis::Z}}};
    EXPECT_EQ(planes, expected);
    EXPECT_EQ(readProperty<ColorOrMap>(data, u"blending"), ColorOrMap{});
    // On by default, so input x serves whichever projection wins. Tests that tell the inputs apart
    // switch it off first.
    EXPECT_TRUE(readProperty<bool>(data, u"useOnlyMap0"));
    EXPECT_EQ(readProperty<float>(data, u"uvwScale"), 1.0f);
    EXPECT_FALSE(readProperty<bool>(data, u"flipMappingOnBackside"));
    EXPECT_EQ(readProperty<Space>(data, u"space"), Space::Local);

    const auto userData = [&](const char16_t* name) -> const DataObjects::UserData& {
        return data.getPropertyDefinition(String(name))->getUserData();
    };
    const String* uiName = getTypedUserData<String>(userData(u"useOnlyMap0"), MetadataKey::kUiName);
    ASSERT_NE(uiName, nullptr);
    EXPECT_EQ(kestrix::testing::utf8(*uiName), "Use Only Map X");
    const UiVisibleIf* visible =
        getRuntimeUserData<UiVisibleIf>(userData(u"planes"), MetadataKey::kUiVisibleIf);
    ASSERT_NE(visible, nullptr);
    // The metadata entry exists but its predicate is empty, so both facts are checked separately.
    EXPECT_FALSE(visible->predicate);
    for (const char16_t* length : {u"uvwScale", u"uvwOffset"}) {
        const Quantity* quantity = getRuntimeUserData<Quantity>(userData(length), MetadataKey::kQuantity);
        ASSERT_NE(quantity, nullptr);
        EXPECT_EQ(quantity->index(), 0u);
    }
    EXPECT_EQ(getRuntimeUserData<Quantity>(userData(u"uvwRotation"), MetadataKey::kQuantity), nullptr);
    // The custom transform is editable in "custom" space only.
    const UiEnabledIf* enabled =
        getRuntimeUserData<UiEnabledIf>(userData(u"customTransform"), MetadataKey::kUiEnabledIf);
    // The predicate is tested for being set before the loop calls it.
    ASSERT_TRUE(enabled && enabled->predicate);
    for (const auto& [space, on] :
         {std::pair{Space::Local, false}, {Space::World, false}, {Space::Custom, true}}) {
        set(u"space", space);
        // The predicate reads the data object it is given, not the prepared record, so one map can
        // go through the three spaces.
        EXPECT_EQ(enabled->predicate(*map->getData()), on) << int(space);
    }
}

// With the default blending one axis wins, and with "Use Only Map X" on its projection is shown by
// input x. The last normal, (-1, 2, 0.5), faces y most and still reaches probe 0.
TEST_F(TriplanarMapTest, TheDefaultsEvaluateOneProjectionOfInputXWhicheverAxisTheNormalFaces) {
    for (const Dir& n :
         {Dir{1, 0, 0, 0}, Dir{0, 1, 0, 0}, Dir{0, 0, 1, 0}, Dir{0, 0, -1, 0}, Dir{-1, 2, 0.5f, 0}}) {
        seen.clear();
        // The caller's cache holds an answer under input x's key: a fresh cache does not see it.
        probes[0]->usesCache = true;
        MapCache cache;
        // A planted answer of 9. If the caller's cache were handed on, the probe would answer from
        // it, the record would stay empty and the colour would be 9.
        cache.store(MapCache::keyOf(probes[0].get(), MapCache::Color), Float4{9, 9, 9, 9});
        context.normals[2] = n;
        const RgbAlpha c = map->evalColor(context, &cache);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].input, 0);
        // The input sees a decorator in place of the host's context, which is how it gets the
        // projected UVW.
        EXPECT_NE(seen[0].context, &context);
        EXPECT_NE(c.x, 9.0f);
    }
    // These counters are not reset between rounds, so zero covers the five normals together.
    EXPECT_EQ(probes[1]->colorCount.load(), 0);
    EXPECT_EQ(probes[2]->colorCount.load(), 0);
}

TEST_F(TriplanarMapTest, BlendingZeroTakesTheDominantAxisWithTiesToTheLaterOne) {
    // One map serves the whole table, because the blending stays 0 and the normal comes from the
    // context.
    weightColours(0);
    const struct {
        Dir normal;
        float r, g, b;
    } rows[] = {
        {{0.9f, 0.3f, -0.2f, 0}, 1, 0, 0}, {{0.1f, -0.8f, 0.3f, 0}, 0, 1, 0},
        {{0.1f, 0.2f, -0.7f, 0}, 0, 0, 1}, {{1, 1, 0, 0}, 0, 1, 0},
        {{0, -1, 1, 0}, 0, 0, 1},          {{1, 0, -1, 0}, 0, 0, 1},
        {{1, 1, 1, 0}, 0, 0, 1},
    };
    for (const auto& row : rows) {
        // Red, green and blue are the weights of x, y and z. They are compared exactly, since the
        // winner has weight 1 and the others 0.
        const RgbAlpha c = colorAt(row.normal);
        EXPECT_EQ(c.x, row.r) << row.normal.x << " " << row.normal.y << " " << row.normal.z;
        EXPECT_EQ(c.y, row.g) << row.normal.x << " " << row.normal.y << " " << row.normal.z;
        EXPECT_EQ(c.z, row.b) << row.normal.x << " " << row.normal.y << " " << row.normal.z;
        EXPECT_EQ(c.w, 1.0f);
    }
}

// The expected weights follow g = max(0, |n| - t * largest) with t = 1 - blending, divided by the
// sum of g. For (1, 0.6, 0.1) at 0.5, t is 0.5: g = (0.5, 0.1, 0) and the sum is 0.6, so z drops
// out.
TEST_F(TriplanarMapTest, BlendingWeighsTheAxesByTheNormalAndTheWeightsSumToOne) {
    const struct {
        Dir normal;
        float blending;
        float x, y, z;
    } rows[] = {
        // Proportional to |n| at 1.
        {{0.6f, -0.8f, 0, 0}, 1, 0.6f / 1.4f, 0.8f / 1.4f, 0},
        {{0.2f, 0.3f, -0.5f, 0}, 1, 0.2f, 0.3f, 0.5f},
        // At 0.5 only the axes within half the largest take part: (0.5, 0.1, 0) / 0.6.
        {{1, 0.6f, 0.1f, 0}, 0.5f, 0.5f / 0.6f, 0.1f / 0.6f, 0},
        // Above 1 towards equal: t = -1, g = (2, 1.5, 1).
        {{1, -0.5f, 0, 0}, 2, 2 / 4.5f, 1.5f / 4.5f, 1 / 4.5f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.blending);
        // The weights are checked twice, here from the static function and below through a whole
        // evaluation, so a map that blended by other weights would fail.
        const Dir w = TriplanarMap::axisWeights(row.normal, row.blending);
        EXPECT_NEAR(w.x, row.x, 1e-5f);
        EXPECT_NEAR(w.y, row.y, 1e-5f);
        EXPECT_NEAR(w.z, row.z, 1e-5f);
        EXPECT_NEAR(w.x + w.y + w.z, 1.0f, 1e-6f);
        // The map blends its inputs by the same weights (the blending value as a constant's mono).
        weightColours(row.blending);
        // World space with the default transform leaves the normal as it is, so the colour
        // channels can be held against the same row.
        const RgbAlpha c = colorAt(row.normal);
        EXPECT_NEAR(c.x, row.x, 1e-5f);
        EXPECT_NEAR(c.y, row.y, 1e-5f);
        EXPECT_NEAR(c.z, row.z, 1e-5f);
    }
}

// Choosing the axis and choosing the sign of u are separate steps. A normal of length 1e-7 is too
// short to choose an axis, yet its positive x still gives sigma 1 and u = -0.2 + 0.5 = 0.3.
TEST_F(TriplanarMapTest, AZeroOrUndefinedNormalUsesTheXProjectionAloneWithUAtOneHalf) {
    set(u"space", Space::World);
    set(u"useOnlyMap0", false);
    set(u"blending", constant(1, 1, 1));
    // u = sigma y + 0.5 with y = -0.2: sigma 0 for a zero normal, +1 for a short one, -1 for NaN.
    const struct {
        Dir normal;
        float u;
    } rows[] = {{{0, 0, 0, 0}, 0.5f}, {{1e-7f, 0, 0, 0}, 0.3f}, {{kNaN, 1, 0, 0}, 0.7f}};
    for (const auto& row : rows) {
        seen.clear();
        context.normals[2] = row.normal;
        // A null cache makes the map compute on each call, so the changed normal takes effect.
        map->evalColor(context, nullptr);
        const Seen s = onlySeen();
        EXPECT_EQ(s.input, 0);
        EXPECT_NEAR(s.uvw.x, row.u, 1e-6f);
        EXPECT_NEAR(s.uvw.y, 0.6f, 1e-6f);
        EXPECT_NEAR(s.uvw.z, 0.8f, 1e-6f);
    }
    // At blending 0 three equal magnitudes would go to z by the tie rule. A zero normal gives x,
    // so the length check takes precedence.
    EXPECT_EQ(TriplanarMap::axisWeights(Dir{}, 0).x, 1.0f);
}

// A coordinate is the plane row's component plus 0.5, with u first multiplied by the sign of the
// normal along the axis. Along y the row (-x, z, y) gives u = -0.3 + 0.5 = 0.2, v = 0.6 and w =
// 0.3; facing -y negates u to 0.3 + 0.5 = 0.8.
TEST_F(TriplanarMapTest, EachAxisProjectsThroughItsPlaneRowWithTheNormalsSignOnU) {
    set(u"space", Space::World);
    set(u"useOnlyMap0", false);
    // p = (0.3, -0.2, 0.1); rows (y, z, x), (-x, z, y), (x, y, z).
    const struct {
        Dir normal;
        int input;
        float u, v, w;
    } rows[] = {
        {{1, 0, 0, 0}, 0, 0.3f, 0.6f, 0.8f}, {{-1, 0, 0, 0}, 0, 0.7f, 0.6f, 0.8f},
        {{0, 1, 0, 0}, 1, 0.2f, 0.6f, 0.3f}, {{0, -1, 0, 0}, 1, 0.8f, 0.6f, 0.3f},
        {{0, 0, 1, 0}, 2, 0.8f, 0.3f, 0.6f}, {{0, 0, -1, 0}, 2, 0.2f, 0.3f, 0.6f},
    };
    for (const auto& row : rows) {
        seen.clear();
        context.normals[2] = row.normal;
        map->evalColor(context, nullptr);
        const Seen s = onlySeen();
        // The input's index tells which axis won, and the UVW below tells which plane row was
        // used.
        EXPECT_EQ(s.input, row.input);
        expectPos(s.uvw, row.u, row.v, row.w);
        // The footprint: the transform's columns summed, as magnitudes.
        EXPECT_EQ(s.dUvw.x, 1.0f);
        // An unscaled world mapping has a footprint of 1 in each direction, whichever projection
        // is taken.
        EXPECT_EQ(s.dUvw.y, 1.0f);
        EXPECT_EQ(s.dUvw.z, 1.0f);
    }
    // Another plane row: along z, u from -y and v from minusZ.
    TriplanarMap::Planes planes = readProperty<TriplanarMap::Planes>(*map->getData(), u"planes");
    // With this row p gives u = 0.2 + 0.5 = 0.7, v = -0.1 + 0.5 = 0.4 and w = 0.3 + 0.5 = 0.8.
    planes[2] = {Axis::MinusY, Axis::MinusZ, Axis::X};
    context.normals[2] = Dir{0, 0, 1, 0};
    // Parameters reach evaluation only through a preparation: a new map sees the new planes.
    const EntityHolder<IMap> fresh = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.TriplanarMap"));
    writeProperty(*fresh->getData(), u"planes", planes);
    writeProperty(*fresh->getData(), u"space", Space::World);
    // Input x is enough for the z projection here, because the new map keeps "Use Only Map X" at
    // its default.
    writeProperty(*fresh->getData(), u"inputMaps.x", holding(probes[0]));
    seen.clear();
    fresh->evalColor(context, nullptr);
    expectPos(onlySeen().uvw, 0.7f, 0.4f, 0.8f);
}

// The division comes before the 0.5 is added. At scale 2, u = 0.3 / 2 + 0.5 = 0.65 and v = -0.2 /
// 2 + 0.5 = 0.4.
TEST_F(TriplanarMapTest, TheScaleDividesTheCoordinatesAndZeroCountsAsOne) {
    set(u"space", Space::World);
    // Along z: u = x, v = y, w = z of p = (0.3, -0.2, 0.1).
    const struct {
        float scale;
        // u, v and w are the scaled point plus 0.5, before any sign on u; footprint is one over
        // the magnitude of the scale.
        float u, v, w, footprint;
    } rows[] = {
        {1, 0.8f, 0.3f, 0.6f, 1},
        {0, 0.8f, 0.3f, 0.6f, 1},
        {2, 0.65f, 0.4f, 0.55f, 0.5f},
        {-0.5f, -0.1f, 0.9f, 0.3f, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.scale);
        const EntityHolder<IMap> scaled =
            Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.TriplanarMap"));
        writeProperty(*scaled->getData(), u"inputMaps.x", holding(probes[0]));
        writeProperty(*scaled->getData(), u"space", Space::World);
        writeProperty(*scaled->getData(), u"uvwScale", row.scale);
        seen.clear();
        scaled->evalColor(context, nullptr);
        const Seen s = onlySeen();
        // A negative scale turns the normal too, so sigma negates u once more.
        expectPos(s.uvw, row.scale < 0 ? 1 - row.u : row.u, row.v, row.w);
        // Magnitudes again: scale -0.5 multiplies the point by -2, but the footprint is 2.
        EXPECT_NEAR(s.dUvw.x, row.footprint, 1e-6f);
        EXPECT_NEAR(s.dUvw.z, row.footprint, 1e-6f);
    }
}

// The point turned about z, then y, then x (right-handed), then offset and scaled.
Pos mappedByRotation(const Pos& q, const Dir& angles, const Dir& offset, float k) {
    // Worked in double, so the rounding of this reference stays far below the test's tolerance.
    double x = q.x, y = q.y, z = q.z;
    const auto turn = [](double& a, double& b, double angle) {
        const double c = std::cos(angle), s = std::sin(angle);
        // Both results are computed from the old values before either is assigned; writing a first
        // would spoil b.
        const double a2 = c * a - s * b, b2 = s * a + c * b;
        a = a2, b = b2;
    };
    turn(x, y, angles.z);
    // The pair is (z, x), not (x, z), because a right-handed turn about y carries z towards x: at
    // a quarter turn (0, 0, 1) becomes (1, 0, 0).
    turn(z, x, angles.y);
    turn(y, z, angles.x);
    // The offset is subtracted in the turned frame and then scaled with the point, so its length
    // is measured before the scaling.
    return Pos{float(k * (x - offset.x)), float(k * (y - offset.y)), float(k * (z - offset.z)), 0};
}

// A quarter turn about z takes q to (0.2, 0.3, 0.1), so the UVW is (0.7, 0.8, 0.6). In the second
// row the offset goes first and the scale after: (0.3 - 1) / 2 + 0.5 = 0.15 for u.
TEST_F(TriplanarMapTest, TheRotationTurnsAboutZThenYThenXAndTheOffsetComesAfterIt) {
    const Pos q{0.3f, -0.2f, 0.1f, 0};
    const struct {
        Dir angles, offset;
        float scale;
    } rows[] = {
        {{0, 0, 1.5707964f, 0}, {}, 1},
        {{0, 0, 0, 0}, {1, 0, 0, 0}, 2},
        {{0.4f, -0.7f, 1.1f, 0}, {0.2f, -0.1f, 0.3f, 0}, 0.5f},
        {{2.5f, 0.3f, -1.9f, 0}, {}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.angles.x + row.angles.z);
        const EntityHolder<IMap> turned =
            Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.TriplanarMap"));
        GenericDataObject& data = *turned->getData();
        writeProperty(data, u"inputMaps.x", holding(probes[0]));
        writeProperty(data, u"space", Space::World);
        writeProperty(data, u"uvwScale", row.scale);
        storeParameter(data, u"uvwRotation", row.angles);
        storeParameter(data, u"uvwOffset", row.offset);
        // The normal along the mapping's z, so the z projection gives the mapped point as it is.
        const Pos nz = mappedByRotation(Pos{0, 0, 1, 0}, row.angles, Dir{}, 1);
        // The images of the unit axes are the columns of R, so their z components together form
        // its third row. As the inverse of R is its transpose, R takes that vector to +z. Offset
        // and scale are left out because a normal is a direction.
        const Pos nx = mappedByRotation(Pos{1, 0, 0, 0}, row.angles, Dir{}, 1);
        const Pos ny = mappedByRotation(Pos{0, 1, 0, 0}, row.angles, Dir{}, 1);
        // R is orthonormal: the world normal whose image is +z is R's third column, the row nz.
        context.normals[2] = Dir{nx.z, ny.z, nz.z, 0};
        seen.clear();
        turned->evalColor(context, nullptr);
        const Pos m = mappedByRotation(q, row.angles, row.offset, 1 / row.scale);
        // The mapped normal is +z, so sigma is 1 and u needs no change of sign. The tolerance is
        // wider than elsewhere because several turns add up their rounding.
        expectPos(onlySeen().uvw, m.x + 0.5f, m.y + 0.5f, m.z + 0.5f, 2e-6f);
    }
}

TEST_F(TriplanarMapTest, WorldAndCustomSpaceApplyTheCustomTransformAndLocalIgnoresIt) {
    // Doubles x and moves by (1, 0, 0): p = (1.6, -0.2, 0.1) in the mapping.
    AffineTm custom;
    // Replaces the first row alone; y and z keep the default transform, which is why v stays at
    // 0.3 in the three spaces.
    custom.rows[0] = Float4{2, 0, 0, 1};
    const struct {
        Space space;
        float u;
    } rows[] = {{Space::World, 2.1f}, {Space::Custom, 2.1f}, {Space::Local, 0.8f}};
    for (const auto& row : rows) {
        const EntityHolder<IMap> m = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.TriplanarMap"));
        writeProperty(*m->getData(), u"inputMaps.x", holding(probes[0]));
        storeParameter(*m->getData(), u"customTransform", custom);
        writeProperty(*m->getData(), u"space", row.space);
        seen.clear();
        m->evalColor(context, nullptr);
        const Seen s = onlySeen();
        // In world and custom space u = 2 * 0.3 + 1 + 0.5 = 2.1; in local space the transform is
        // left out and u = 0.3 + 0.5 = 0.8.
        EXPECT_NEAR(s.uvw.x, row.u, 1e-6f) << int(row.space);
        EXPECT_NEAR(s.uvw.y, 0.3f, 1e-6f) << int(row.space);
        // The footprint follows the transform: its columns summed.
        EXPECT_EQ(s.dUvw.x, row.space == Space::Local ? 1.0f : 2.0f) << int(row.space);
    }
}

TEST_F(TriplanarMapTest, LocalSpaceFollowsTheObjectButKeepsWorldSizes) {
    // A point fixed on the object at q: its mapping coordinates are s q whatever the object's
    // scale s and position, so the texture keeps its world size.
    const Pos q{0.3f, -0.2f, 0.1f, 0};
    // One prepared map serves the three scales, since the object's transform comes from the
    // context and not from a parameter.
    for (const float s : {1.0f, 2.0f, 0.25f}) {
        SCOPED_TRACE(s);
        const AffineTm objectToWorld = scaleTranslate(s, 5, -3, 2);
        context.worldToObject = inverseOf(objectToWorld);
        // At scale 2 the world point is (5.6, -3.4, 2.2). Undoing the transform gives q again, and
        // multiplying by the object's scale gives x = 0.6, hence u = 1.1.
        const Pos world = transformPoint(objectToWorld, q);
        context.worldPosition = PrecisePos{world.x, world.y, world.z};
        seen.clear();
        MapCache cache;
        map->evalColor(context, &cache);
        // The translation costs the floats some digits when it is added and removed, hence the
        // wider tolerance.
        expectPos(onlySeen().uvw, s * q.x + 0.5f, s * q.y + 0.5f, s * q.z + 0.5f, 1e-5f);
        EXPECT_NEAR(onlySeen().dUvw.x, 1.0f, 1e-6f);
    }
    // A quarter turn about z: object x is world y. A world normal along y faces object x.
    AffineTm objectToWorld;
    // Takes object (1, 0, 0) to world (0, 1, 0), so q lands at world (0.2, 0.3, 0.1).
    objectToWorld.rows[0] = Float4{0, -1, 0, 0};
    objectToWorld.rows[1] = Float4{1, 0, 0, 0};
    context.worldToObject = inverseOf(objectToWorld);
    const Pos world = transformPoint(objectToWorld, q);
    context.worldPosition = PrecisePos{world.x, world.y, world.z};
    const EntityHolder<IMap> m = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.TriplanarMap"));
    for (int i = 0; i < 3; ++i)
        writeProperty(*m->getData(),
                      i == 0   ? u"inputMaps.x"
                      : i == 1 ? u"inputMaps.y"
                               : u"inputMaps.z",
                      holding(probes[i]));
    // Needed for the record's index to show the axis: with the default, input x would answer for
    // any projection.
    writeProperty(*m->getData(), u"useOnlyMap0", false);
    context.normals[2] = Dir{0, 1, 0, 0};
    seen.clear();
    m->evalColor(context, nullptr);
    EXPECT_EQ(onlySeen().input, 0);
    // Along x: u = y, v = z, w = x of the object point.
    expectPos(onlySeen().uvw, q.y + 0.5f, q.z + 0.5f, q.x + 0.5f, 1e-6f);
}

TEST_F(TriplanarMapTest, ABackFaceNegatesTheNormalUnlessTheMappingKeepsItsSide) {
    set(u"space", Space::World);
    const struct {
        // keep is written to flipMappingOnBackside. When true, a back face leaves the sign of the
        // normal alone and the mapping is the front's.
        bool backFace, keep;
        float u;
    } rows[] = {{false, false, 0.8f}, {true, false, 0.2f}, {true, true, 0.8f}, {false, true, 0.8f}};
    for (const auto& row : rows) {
        const EntityHolder<IMap> m = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.TriplanarMap"));
        writeProperty(*m->getData(), u"inputMaps.x", holding(probes[0]));
        writeProperty(*m->getData(), u"space", Space::World);
        writeProperty(*m->getData(), u"flipMappingOnBackside", row.keep);
        context.backFace = row.backFace;
        seen.clear();
        m->evalColor(context, nullptr);
        // The stored normal is +z throughout. A back face without keep makes it -z, so u = -0.3 +
        // 0.5 = 0.2; v does not depend on the sign.
        EXPECT_NEAR(onlySeen().uvw.x, row.u, 1e-6f) << row.backFace << row.keep;
        EXPECT_NEAR(onlySeen().uvw.y, 0.3f, 1e-6f);
    }
}

// First without a triangle, where the host's frame must pass through, then with one, where the
// frame must be computed from the corners.
TEST_F(TriplanarMapTest, TheHitTriangleRebuildsTheInputsBumpFrameFromItsProjectedCorners) {
    set(u"space", Space::World);
    // A marker: 5 cannot come from a unit frame, so it shows whether the input sees the host's
    // matrix or a rebuilt one.
    Matrix33 hostFrame;
    hostFrame.rows[0] = Dir{0, 0, 5, 0};
    context.bumpBases[0] = hostFrame;
    // Without a triangle the input sees the host's frame.
    map->evalColor(context, nullptr);
    EXPECT_EQ(onlySeen().bumpBase.rows[0].z, 5.0f);

    context.hitTriangle =
        StaticArray<PrecisePos, 3>{PrecisePos{0, 0, 0.1}, PrecisePos{1, 0, 0.1}, PrecisePos{0, 2, 0.1}};
    // The shading normal given to the frame; the same vector is passed to the reference call
    // below.
    context.normals[1] = Dir{0, 0, 1, 0};
    for (const bool backFace : {false, true}) {
        context.backFace = backFace;
        seen.clear();
        MapCache cache;
        map->evalColor(context, &cache);
        // Corner UVWs by the z projection's formula: u = sigma x, v = y, w = z (+ 0.5 each).
        const float sigma = backFace ? -1 : 1;
        // The world corners as floats. They lie in the plane z = 0.1, so w is 0.6 at each corner.
        const StaticArray<Pos, 3> positions{Pos{0, 0, 0.1f, 0}, Pos{1, 0, 0.1f, 0}, Pos{0, 2, 0.1f, 0}};
        const StaticArray<Pos, 3> uvws{Pos{0.5f, 0.5f, 0.6f, 0}, Pos{sigma + 0.5f, 0.5f, 0.6f, 0},
                                       Pos{0.5f, 2.5f, 0.6f, 0}};
        // The frame must equal what the shared helper gives for these corners and this side. On a
        // back face the second corner's u is -0.5 instead of 1.5, so the frame's dependence on
        // sigma is covered too.
        const Matrix33 expected = UvMapper::bumpBase(Dir{0, 0, 1, 0}, positions, uvws, backFace);
        const Matrix33 got = onlySeen().bumpBase;
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(got.rows[r].x, expected.rows[r].x, 1e-6f) << backFace << r;
            EXPECT_NEAR(got.rows[r].y, expected.rows[r].y, 1e-6f) << backFace << r;
            EXPECT_NEAR(got.rows[r].z, expected.rows[r].z, 1e-6f) << backFace << r;
        }
        EXPECT_NE(got.rows[0].z, 5.0f);
    }
}

TEST_F(TriplanarMapTest, ColourAlphaIsOneAndPointsOffSurfacesAreRed) {
    set(u"useOnlyMap0", false);
    set(u"blending", constant(1, 1, 1));
    probes[0]->bump = Dir{1, 0, 0, 0};
    probes[1]->bump = Dir{0, 1, 0, 0};
    probes[2]->bump = Dir{0, 0, 1, 0};
    probes[1]->mono = MonoAlpha{0.4f, 0.1f};
    // The weights are 0 for x, 0.6 / 1.4 for y and 0.8 / 1.4 for z.
    context.normals[2] = Dir{0, 0.6f, 0.8f, 0};
    const RgbAlpha c = map->evalColor(context, nullptr);
    EXPECT_EQ(c.w, 1.0f);
    const MonoAlpha m = map->evalMono(context, nullptr);
    EXPECT_NEAR(m.mono, 0.6f / 1.4f * 0.4f + 0.8f / 1.4f * 0.5f, 1e-6f);
    // Input y has alpha 0.1, yet the result is opaque: the inputs' alphas take no part in the
    // blend.
    EXPECT_EQ(m.alpha, 1.0f);
    const Dir b = map->evalBump(context, nullptr);
    EXPECT_NEAR(b.y, 0.6f / 1.4f, 1e-6f);
    EXPECT_NEAR(b.z, 0.8f / 1.4f, 1e-6f);
    EXPECT_EQ(b.x, 0.0f);

    seen.clear();
    // Off a surface there is nothing to project. Colour then gives opaque red, mono 0 with alpha
    // 1, and bump a zero vector.
    context.hitKind = HitKind::Environment;
    const RgbAlpha red = map->evalColor(context, nullptr);
    EXPECT_EQ(red.x, 1.0f);
    EXPECT_EQ(red.y, 0.0f);
    EXPECT_EQ(red.z, 0.0f);
    EXPECT_EQ(red.w, 1.0f);
    EXPECT_EQ(map->evalMono(context, nullptr).mono, 0.0f);
    EXPECT_EQ(map->evalMono(context, nullptr).alpha, 1.0f);
    const Dir none = map->evalBump(context, nullptr);
    EXPECT_EQ(none.x + none.y + none.z, 0.0f);
    EXPECT_TRUE(seen.empty());
}

// A bump is a direction whatever its inputs' fourth lanes hold, as every map's and the cache's
// are: its w is 0, computed and from the cache alike.
TEST_F(TriplanarMapTest, ABumpIsADirectionWhateverTheInputsFourthLanes) {
    set(u"useOnlyMap0", false);
    set(u"blending", constant(1, 1, 1));
    // Blended like the other lanes, 3 and 5 would give w = (0.6 * 3 + 0.8 * 5) / 1.4, about 4.1,
    // so a w of 0 means the lane is cleared.
    probes[1]->bump = Dir{0, 1, 0, 3};
    probes[2]->bump = Dir{0, 0, 1, 5};
    context.normals[2] = Dir{0, 0.6f, 0.8f, 0};
    MapCache cache;
    for (int pass = 0; pass < 2; ++pass) {
        const Dir b = map->evalBump(context, &cache);
        EXPECT_NEAR(b.y, 0.6f / 1.4f, 1e-6f) << pass;
        EXPECT_NEAR(b.z, 0.8f / 1.4f, 1e-6f) << pass;
        EXPECT_EQ(b.w, 0.0f) << pass;
    }
    // One evaluation for two passes proves that the second answer came from the cache, so the w of
    // 0 holds for the stored value as well.
    EXPECT_EQ(probes[1]->bumpCount.load(), 1);
}

TEST_F(TriplanarMapTest, APreviewBlendsByTheShadingNormalWithTheCallersContextAndCache) {
    set(u"useOnlyMap0", false);
    set(u"blending", constant(1, 1, 1));
    context.materialPreview = true;
    context.uvws[0] = Pos{0.25f, 0.75f, 0, 0};
    // The two normals disagree on purpose: index 1 weighs x and z, while index 2 would give y
    // alone.
    context.normals[1] = Dir{0.6f, 0, 0.8f, 0};
    context.normals[2] = Dir{0, 1, 0, 0};
    probes[2]->usesCache = true;
    MapCache cache;
    // In contrast to a surface hit, this planted value must be used, since a preview hands the
    // caller's cache to its inputs.
    cache.store(MapCache::keyOf(probes[2].get(), MapCache::Color), Float4{2, 2, 2, 1});
    const RgbAlpha c = map->evalColor(context, &cache);
    // Input z is answered from the cache without running its function, and input y has weight 0,
    // so x alone leaves a record.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].input, 0);
    EXPECT_EQ(seen[0].context, &context);
    // x at its own UVW, z from the caller's cache, weighed by |n| / 1.4.
    EXPECT_NEAR(c.x, (0.6f * 0.25f + 0.8f * 2) / 1.4f, 1e-6f);
    EXPECT_NEAR(c.y, (0.6f * 0.75f + 0.8f * 2) / 1.4f, 1e-6f);
    // Nothing is projected in a preview, so the host is asked for neither the object's transform
    // nor the position.
    EXPECT_EQ(context.count(Op::getWorldToObjectTransform), 0);
    EXPECT_EQ(context.count(Op::getPosition), 0);
}

TEST_F(TriplanarMapTest, EachOutputIsMemoisedInTheCallersCacheUnderItsKind) {
    MapCache cache;
    const RgbAlpha first = map->evalColor(context, &cache);
    const RgbAlpha again = map->evalColor(context, &cache);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(first.x, again.x);
    ASSERT_NE(cache.find(MapCache::keyOf(map.get(), MapCache::Color)), nullptr);
    // A stored colour must not answer a mono request, so the key includes the output kind.
    EXPECT_EQ(cache.find(MapCache::keyOf(map.get(), MapCache::Mono)), nullptr);
    map->evalMono(context, &cache);
    map->evalMono(context, &cache);
    EXPECT_EQ(probes[0]->monoCount.load(), 1);
    map->evalBump(context, &cache);
    map->evalBump(context, &cache);
    EXPECT_EQ(probes[0]->bumpCount.load(), 1);
    // Without a cache every call computes.
    map->evalColor(context, nullptr);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(TriplanarMapTest, AnAxisOutsideTheSixStopsPreparationAndASpaceOutsideStopsEvaluation) {
    TriplanarMap::Planes planes = readProperty<TriplanarMap::Planes>(*map->getData(), u"planes");
    // One past MinusZ, the last valid value. It sits in the y row, which the +z normal does not
    // use, so the stop shows that preparation checks rows beyond the one an evaluation needs.
    planes[1][2] = static_cast<Axis>(6);
    set(u"planes", planes);
    EXPECT_EQ(stopOf([&] { map->evalColor(context, nullptr); }),
              "VERRIN_STOP @ sources/Tintwork/maps/TriplanarMap(328)");
    // A stopped preparation leaves the map unprepared.
    EXPECT_FALSE(map->isPrepared());

    const EntityHolder<IMap> m = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.TriplanarMap"));
    writeProperty(*m->getData(), u"space", static_cast<Space>(3));
    // Confirms that the write kept the value 3; if it had been changed to a valid space, the stop
    // below could not occur.
    ASSERT_EQ(static_cast<int32_t>(readProperty<Space>(*m->getData(), u"space")), 3);
    EXPECT_EQ(stopOf([&] { m->evalColor(context, nullptr); }),
              "VERRIN_STOP @ sources/Tintwork/maps/TriplanarMap(275)");
    // Neither in a preview nor off surfaces is the space read.
    context.hitKind = HitKind::Environment;
    // The same map with the same stored space returns red, because the hit kind is handled before
    // the space.
    EXPECT_EQ(m->evalColor(context, nullptr).x, 1.0f);
}

TEST_F(TriplanarMapTest, TheHostIsAskedForTheProjectionInOrder) {
    context.hitTriangle =
        StaticArray<PrecisePos, 3>{PrecisePos{0, 0, 0}, PrecisePos{1, 0, 0}, PrecisePos{0, 1, 0}};
    // The recording function asks for UVW, footprint and bump base, which could add calls of its
    // own to the log.
    probes[0]->colorFunction = {};
    map->evalColor(context, nullptr);
    // Preview and hit kind come first, since either can end the evaluation before any projection.
    // The object's transform appears because the default space is local. The shading normal is
    // absent even though a triangle is given: no input asked for a bump frame.
    std::vector<Call> expected = {
        {Op::isMaterialPreview, ""}, {Op::getHitKind, ""},   {Op::getWorldToObjectTransform, ""},
        {Op::isBackFace, ""},        {Op::getPosition, "0"}, {Op::getNormal, "2"},
        {Op::getHitTriangle, ""},
    };
    // The whole log is compared, so an extra, missing or moved host call fails the test.
    EXPECT_EQ(context.log, expected);
}

TEST_F(TriplanarMapTest, UndefinedAndHugeValuesGiveDefinedResults) {
    set(u"space", Space::World);
    // A blending that is not a number weighs no axis: nothing is evaluated, black with alpha 1.
    set(u"blending", constant(kNaN, kNaN, kNaN));
    RgbAlpha c = map->evalColor(context, nullptr);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.w, 1.0f);

    // A singular custom transform: no normal to choose by, the x projection alone.
    const EntityHolder<IMap> flat = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.TriplanarMap"));
    writeProperty(*flat->getData(), u"inputMaps.x", holding(probes[0]));
    writeProperty(*flat->getData(), u"space", Space::Custom);
    // Three zero rows flatten space to a point, so the transform has no inverse.
    storeParameter(*flat->getData(), u"customTransform", AffineTm{{{}, {}, {}}});
    flat->evalColor(context, nullptr);
    EXPECT_EQ(onlySeen().input, 0);

    // Huge positions and an object scaled to nothing stay in floats: large, never undefined.
    seen.clear();
    // 3e38 lies just below the largest float, about 3.4e38, so even a doubling on the way would
    // overflow.
    context.worldPosition = PrecisePos{1e30, -1e38, 3e38};
    context.worldToObject = AffineTm{{{}, {}, {}}};
    // A new map is needed to return to local space, the one that reads the zero object transform
    // set above.
    map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.TriplanarMap"));
    writeProperty(*map->getData(), u"inputMaps.x", holding(probes[0]));
    c = map->evalColor(context, nullptr);
    EXPECT_EQ(onlySeen().input, 0);
    EXPECT_EQ(c.w, 1.0f);
}

}  // namespace triplanar_map_test
