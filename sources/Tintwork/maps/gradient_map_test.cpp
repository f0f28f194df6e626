/*
 * Drives the gradient map through its colour, mono and bump evaluations, and its shape and weight
 * functions directly, against values worked out by hand. Each test starts from the map the fixture
 * makes in SetUp. Parameters go in by property name, either on the map or on the mapper it holds,
 * and are written before that map's first evaluation, because a map keeps a prepared state. Loops
 * whose rows need different parameters therefore make a new map per row. Probe maps in the stops
 * count their evaluations, which shows which stops a query touched.
 */
#include "sources/Tintwork/maps/gradient_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/Tintwork/testdata/recording_serializer.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"

namespace gradient_map_test {

using namespace tintwork::testing;
using Type = GradientMap::Type;
using Interpolation = GradientMap::Interpolation;
using Stop = GradientMap::GradientStop;

// One stop as a test writes it. The interpolation counts only on a map whose customInterpolation
// is on; otherwise the map's defaultInterpolation shapes the segment.
struct StopSpec {
    float position;
    ColorOrMap color;
    Interpolation interpolation = Interpolation::Linear;
};

// GoogleTest builds a new fixture object for each test, so changes to map or its mapper do not
// carry over to the next one.
class GradientMapTest : public StartedLibraryTest {
protected:
    void SetUp() override {
        map = makeMapByName(u"Morvek.GradientMap");
        // A fatal failure here makes GoogleTest skip the test body, so the bodies can dereference
        // map without a check.
        ASSERT_TRUE(map);
    }
    // The stops, in this list order.
    void setStops(const std::vector<StopSpec>& stops) const { setStopsOf(*map, stops); }
    // Fills a list value with one Stop record per spec and hands it over through a temporary Data.
    // Only the parameter named "stops" is copied, so a type or interpolation already set on the
    // target stays.
    static void setStopsOf(const IMap& target, const std::vector<StopSpec>& stops) {
        DataObjects::ListValue list(
            DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<Stop>()));
        for (const StopSpec& s : stops) {
            Stop stop;
            // Goes through the property's validator, so a position outside [0, 1] would be clamped
            // here. Tests that need such a position use readStopsWithPositions afterwards.
            stop.position.set(s.position);
            stop.color.set(s.color);
            stop.interpolation.set(s.interpolation);
            // Inserting at the current size appends, so the list keeps the order of the specs; the
            // tests of unsorted and of equal positions depend on it.
            list.insertItem(list.getSize(), stop.group.getData());
        }
        GradientMap::Data data;
        data.stops.set(list);
        copyParameter(target, data.group, String(u"stops"));
    }
    // The holder refers to the map's own mapper, so a wrap mode written through it reaches the
    // map.
    EntityHolder<UvMapper> mapper() const { return getParameter<EntityHolder<UvMapper>>(*map, u"uvMapper"); }
    // A point of mapping channel 1, the channel a new gradient reads.
    static TestShadeContext at(float u, float v, float w = 0) {
        TestShadeContext c;
        c.uvws[1] = Pos{u, v, w, 0};
        return c;
    }
    // Reads the x component alone, which is enough where the stops are greys.
    float greyAt(float u, float v, float w = 0) const { return map->evalColor(at(u, v, w), nullptr).x; }

    EntityHolder<IMap> map;
};

TEST_F(GradientMapTest, ANewMapReadsChannelOneWithThreeNamedGreyStopsAndIsLinear) {
    ASSERT_TRUE(mapper());
    EXPECT_EQ(readProperty<UvMapper::Mode>(*mapper()->getData(), u"mode"), UvMapper::Mode::Uvw);
    EXPECT_EQ(readProperty<int32_t>(*mapper()->getData(), u"mapping.uvwMapChannel"), 1);
    EXPECT_EQ(getParameter<Type>(*map, u"type"), Type::Linear);
    EXPECT_EQ(getParameter<Interpolation>(*map, u"defaultInterpolation"), Interpolation::Linear);
    EXPECT_FALSE(getParameter<bool>(*map, u"customInterpolation"));
    EXPECT_TRUE(getParameter<ColorOrMap>(*map, u"sourceMap") == ColorOrMap{});
    GradientMap::Data data;
    // Assigning through the ValueStorage base replaces the stored values, after which the typed
    // properties of data read what the map holds.
    static_cast<DataObjects::ValueStorage&>(data.group) = *map->getData();
    // Fatal, because the loop below reads records 0 to 2.
    ASSERT_EQ(data.stops.getSize(), 3);
    const char16_t* names[] = {u"Stop #1", u"Stop #2", u"Stop #3"};
    for (int i = 0; i < 3; ++i) {
        const Stop stop = data.stops.getRecord(i);
        EXPECT_TRUE(*stop.name.get() == String(names[i])) << i;
        // Exact comparison works because 0, 0.5 and 1 have exact float forms.
        EXPECT_EQ(*stop.position.get(), 0.5f * float(i));
        EXPECT_TRUE(*stop.color.get() == grey(0.5f * float(i))) << i;
        EXPECT_EQ(*stop.interpolation.get(), Interpolation::Linear);
    }
    // Positions are clamped to [0, 1].
    Stop stop;
    stop.position.set(1.5f);
    EXPECT_EQ(*stop.position.get(), 1.0f);
}

// The stops are grey 0, 0.5 and 1 at the same positions, so the result equals the parameter, which
// for the linear shape is v after wrapping. The u of 0.3 has no influence.
TEST_F(GradientMapTest, TheDefaultGradientRampsAlongVAndRepeats) {
    // Repeating keeps the fraction above the next lower integer: 1.25 gives 0.25, and -0.25 gives
    // -0.25 + 1 = 0.75.
    for (const auto& [v, expected] : {std::pair{0.25f, 0.25f},
                                      {0.75f, 0.75f},
                                      {0.0f, 0.0f},
                                      {1.25f, 0.25f},
                                      {-0.25f, 0.75f},
                                      {0.5f, 0.5f}}) {
        SCOPED_TRACE(v);
        const TestShadeContext c = at(0.3f, v);
        const RgbAlpha colour = map->evalColor(c, nullptr);
        EXPECT_NEAR(colour.x, expected, 1e-6f);
        EXPECT_NEAR(colour.z, expected, 1e-6f);
        EXPECT_EQ(colour.w, 1.0f);
        const MonoAlpha mono = map->evalMono(c, nullptr);
        EXPECT_NEAR(mono.mono, expected, 1e-6f);
        EXPECT_EQ(mono.alpha, 1.0f);
    }
}

TEST_F(GradientMapTest, TheMappersWrapModesFoldTheCoordinates) {
    // In the mirror rows v is doubled first. 0.375 becomes 0.75 in the unreflected tile 0; 0.625
    // becomes 1.25, a quarter into the reflected tile 1, so 1 - 0.25 = 0.75. The clamp row at 1.5
    // is held to 1, which then wraps to 0 and shows black instead of white.
    const struct {
        UvMapper::WrapMode wrap;
        float v, expected;
    } rows[] = {
        // A wrapped 1 is the start again, not the last stop.
        {UvMapper::WrapMode::Clamp, 1.5f, 0.0f},
        {UvMapper::WrapMode::Clamp, 1.0f, 0.0f},
        {UvMapper::WrapMode::Clamp, -0.5f, 0.0f},
        {UvMapper::WrapMode::Clamp, 0.6f, 0.6f},
        // The mapper's mirror tiles twice per unit, every other tile reflected.
        {UvMapper::WrapMode::Mirror, 0.375f, 0.75f},
        {UvMapper::WrapMode::Mirror, 0.625f, 0.75f},
        {UvMapper::WrapMode::NoTiling, 0.4f, 0.4f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.wrap) << " at " << row.v);
        const EntityHolder<IMap> fresh = makeMapByName(u"Morvek.GradientMap");
        const auto m = getParameter<EntityHolder<UvMapper>>(*fresh, u"uvMapper");
        writeProperty(*m->getData(), u"mapping.wrapV", row.wrap);
        EXPECT_NEAR(fresh->evalColor(at(0.3f, row.v), nullptr).x, row.expected, 1e-6f);
    }
}

TEST_F(GradientMapTest, OutsideANoTilingAxisTheMapIsBlackAndEvaluatesNoStop) {
    const EntityHolder<ProbeMap> probe = ProbeMap::make();
    // One probe sits under both stops, so an evaluation of either raises its counters, and a blend
    // of the two equals the probe's own colour.
    setStops({{0, holding(probe)}, {1, holding(probe)}});
    writeProperty(*mapper()->getData(), u"mapping.wrapU", UvMapper::WrapMode::NoTiling);
    // Both points leave the unit range in u only, one on each side, while v = 0.5 would otherwise
    // fall between the two stops.
    for (const TestShadeContext& c : {at(1.5f, 0.5f), at(-0.01f, 0.5f)}) {
        const RgbAlpha colour = map->evalColor(c, nullptr);
        EXPECT_EQ(colour.x, 0.0f);
        EXPECT_EQ(colour.z, 0.0f);
        EXPECT_EQ(colour.w, 1.0f);
        const MonoAlpha mono = map->evalMono(c, nullptr);
        EXPECT_EQ(mono.mono, 0.0f);
        EXPECT_EQ(mono.alpha, 1.0f);
        const Dir bump = map->evalBump(c, nullptr);
        EXPECT_EQ(bump.x, 0.0f);
        EXPECT_EQ(bump.y, 0.0f);
    }
    EXPECT_EQ(probe->colorCount + probe->monoCount + probe->bumpCount, 0);
    // The other axis still repeats.
    EXPECT_NEAR(map->evalColor(at(0.5f, 0.5f), nullptr).x, probe->color.x, 1e-6f);
}

// Checks each shape twice: the bare parameter from shapeParameter, then the colour that a map of
// that type gives at the same point. Mapped is absent because its parameter comes from a source
// map and shapeParameter throws for it.
TEST_F(GradientMapTest, EachShapeGivesItsParameterAtItsCharacteristicPoints) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Some rows by hand: Box at (0.75, 0.6) takes the larger centre distance, 0.25, doubled to
    // 0.5. Radial at (0, 0) would be about 1.41 and is held to 1, and its w counts as a distance
    // from 0. Spiral at (0.5, 0.75) is a quarter turn, 0.25. NaN marks the points without a
    // direction: the centre for Spiral, the corner for Sweep.
    const struct {
        Type type;
        float u, v, w, x;
    } rows[] = {
        {Type::Box, 0.5f, 0.5f, 0, 0},
        {Type::Box, 0, 0.3f, 0, 1},
        {Type::Box, 0.7f, 0, 0, 1},
        {Type::Box, 0.75f, 0.6f, 0, 0.5f},
        {Type::Diagonal, 0.3f, 0.3f, 0, 0},
        {Type::Diagonal, 0.9f, 0.2f, 0, 0.7f},
        {Type::Linear, 0.9f, 0.4f, 0, 0.4f},
        {Type::Pong, 0, 0, 0, 0},
        {Type::Pong, 0.25f, 0.5f, 0, 0.5f},
        {Type::Pong, 0.8f, 0.2f, 0, 0.25f},
        {Type::Radial, 0.5f, 0.5f, 0, 0},
        {Type::Radial, 0, 0.5f, 0, 1},
        {Type::Radial, 0.75f, 0.5f, 0, 0.5f},
        {Type::Radial, 0, 0, 0, 1},
        {Type::Radial, 0.5f, 0.5f, 0.25f, 0.5f},
        {Type::Spiral, 0.75f, 0.5f, 0, 0},
        {Type::Spiral, 0.5f, 0.75f, 0, 0.25f},
        {Type::Spiral, 0.25f, 0.5f, 0, 0.5f},
        {Type::Spiral, 0.5f, 0.25f, 0, 0.75f},
        {Type::Spiral, 0.5f, 0.5f, 0, nan},
        {Type::Sweep, 0.5f, 0, 0, 1},
        {Type::Sweep, 0, 0.5f, 0, 0},
        {Type::Sweep, 0.5f, 0.5f, 0, 0.5f},
        {Type::Sweep, 0, 0, 0, nan},
        {Type::Tartan, 0.5f, 0.1f, 0, 1},
        {Type::Tartan, 0.9f, 0.5f, 0, 1},
        {Type::Tartan, 0, 0, 0, 0},
        {Type::Tartan, 0.25f, 0.1f, 0, 0.5f},
    };
    // The parameters as testdata/checker_gradient_values.py works them out. A ramp from 0.1 to
    // 0.9, so that NaN's first stop differs from the value at 0.
    setStops({{0, grey(0.1f)}, {1, grey(0.9f)}});
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << int(row.type) << " at (" << row.u << ", " << row.v << ", " << row.w << ")");
        const float x = GradientMap::shapeParameter(row.type, row.u, row.v, row.w);
        // NaN compares unequal to everything, itself included, so it needs its own branch.
        if (std::isnan(row.x))
            EXPECT_TRUE(std::isnan(x)) << x;
        else
            EXPECT_NEAR(x, row.x, 2e-6f);
        const EntityHolder<IMap> shaped = makeMapByName(u"Morvek.GradientMap");
        setStopsOf(*shaped, {{0, grey(0.1f)}, {1, grey(0.9f)}});
        setParameter(*shaped, u"type", row.type);
        // The ramp runs from 0.1 to 0.9, so a Diagonal parameter of 0.7 gives 0.1 + 0.8 * 0.7 =
        // 0.66. A NaN parameter shows the first stop.
        const float expected = std::isnan(row.x) ? 0.1f : 0.1f + 0.8f * row.x;
        EXPECT_NEAR(shaped->evalColor(at(row.u, row.v, row.w), nullptr).x, expected, 2e-6f);
    }
}

TEST_F(GradientMapTest, TheInterpolationsShapeTheSegmentFromTheirLeftStop) {
    // t = 0.25: t^5, 1 - (1 - t)^5, 6t^5 - 15t^4 + 10t^3, t and 0 (testdata/checker_gradient_values.py).
    const struct {
        Interpolation interpolation;
        float weight;
    } rows[] = {
        {Interpolation::EaseIn, 0.0009765625f},
        {Interpolation::EaseOut, 0.7626953125f},
        {Interpolation::EaseInOut, 0.103515625f},
        {Interpolation::Linear, 0.25f},
        {Interpolation::Solid, 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.interpolation));
        // At t = 0.25 the five weights all differ, so a mix-up between two table entries shows.
        EXPECT_NEAR(GradientMap::interpolationWeight(row.interpolation, 0.25f), row.weight, 1e-7f);
        // Through the map: the stops' own interpolations when customInterpolation is on.
        const EntityHolder<IMap> m = makeMapByName(u"Morvek.GradientMap");
        // v = 0.3 lies (0.3 - 0.2) / 0.4 = 0.25 into the segment, and black to white makes the
        // grey equal the weight. The right stop is EaseIn, so taking the interpolation from the
        // wrong end would give about 0.001 in every row.
        setStopsOf(*m, {{0.2f, grey(0), row.interpolation}, {0.6f, grey(1), Interpolation::EaseIn}});
        setParameter(*m, u"customInterpolation", true);
        EXPECT_NEAR(m->evalColor(at(0, 0.3f), nullptr).x, row.weight, 2e-6f);
        // Off: defaultInterpolation for every stop.
        const EntityHolder<IMap> d = makeMapByName(u"Morvek.GradientMap");
        // Both stops say Solid, which would give 0. Any other result proves that their own
        // settings are ignored while customInterpolation is off.
        setStopsOf(*d, {{0.2f, grey(0), Interpolation::Solid}, {0.6f, grey(1), Interpolation::Solid}});
        setParameter(*d, u"defaultInterpolation", row.interpolation);
        EXPECT_NEAR(d->evalColor(at(0, 0.3f), nullptr).x, row.weight, 2e-6f);
    }
    // Ease in-out clamps its t; the ends are exact.
    EXPECT_EQ(GradientMap::interpolationWeight(Interpolation::EaseInOut, 1.5f), 1.0f);
    EXPECT_EQ(GradientMap::interpolationWeight(Interpolation::EaseInOut, 0.0f), 0.0f);
    // 1 - (1 - 1)^5 is exactly 1, so a segment with this weight ends on its right stop's value
    // without a rounding gap.
    EXPECT_EQ(GradientMap::interpolationWeight(Interpolation::EaseOut, 1.0f), 1.0f);
}

TEST_F(GradientMapTest, StopsAreOrderedByPositionAndTheEndsHoldBeyondThem) {
    // Listed out of order.
    setStops({{0.8f, grey(0.9f)}, {0.2f, grey(0.1f)}, {0.5f, grey(0.6f)}});
    // 0.35 is halfway from 0.2 to 0.5, so 0.1 + 0.5 * 0.5 = 0.35; 0.65 is halfway from 0.5 to 0.8,
    // so 0.6 + 0.5 * 0.3 = 0.75. Using the list order unsorted would pair the wrong neighbours.
    const struct {
        float v, expected;
    } rows[] = {
        {0.1f, 0.1f}, {0.2f, 0.1f}, {0.35f, 0.35f}, {0.5f, 0.6f}, {0.65f, 0.75f}, {0.8f, 0.9f}, {0.95f, 0.9f},
    };
    for (const auto& row : rows) EXPECT_NEAR(greyAt(0, row.v), row.expected, 2e-6f) << row.v;
}

TEST_F(GradientMapTest, AStopsPositionGivesItsValueUnlessTheSegmentEndingThereIsSolid) {
    const EntityHolder<IMap> solid = makeMapByName(u"Morvek.GradientMap");
    setStopsOf(*solid, {{0, grey(0.2f), Interpolation::Solid}, {0.5f, grey(0.7f)}, {1, grey(1)}});
    setParameter(*solid, u"customInterpolation", true);
    // A parameter equal to a stop's position belongs to the segment ending there, at t = 1. Solid
    // weighs the right stop 0 even then, so the left value 0.2 holds; just beyond, the next
    // segment starts from 0.7.
    EXPECT_NEAR(solid->evalColor(at(0, 0.5f), nullptr).x, 0.2f, 1e-6f);
    EXPECT_NEAR(solid->evalColor(at(0, 0.75f), nullptr).x, 0.85f, 1e-6f);
    // With the same values and a linear first segment, t = 1 gives weight 1 and so the stop's own
    // 0.7.
    setStops({{0, grey(0.2f)}, {0.5f, grey(0.7f)}, {1, grey(1)}});
    EXPECT_NEAR(greyAt(0, 0.5f), 0.7f, 1e-6f);
}

// The pair at 0.5 forms a segment of zero width. A parameter of 0.5 belongs to the segment ending
// at the first of the pair, and anything above it to the one starting at the second, so the width
// of 0 is not divided by. The order of equal positions has to stay that of the list.
TEST_F(GradientMapTest, EqualPositionsMakeAHardStepAndNeverDivideByZero) {
    setStops({{0, grey(0)}, {0.5f, grey(0.4f)}, {0.5f, grey(0.8f)}, {1, grey(1)}});
    EXPECT_NEAR(greyAt(0, 0.5f - 1e-3f), 0.4f * (0.499f / 0.5f), 1e-5f);
    // At the step the first of the pair in list order.
    EXPECT_NEAR(greyAt(0, 0.5f), 0.4f, 1e-6f);
    // The parameter is 0.002 of the way from 0.5 to 1, so the result is 0.8 + 0.2 * 0.002 =
    // 0.8004, already on the upper side of the step.
    EXPECT_NEAR(greyAt(0, 0.5f + 1e-3f), 0.8f + 0.2f * (1e-3f / 0.5f), 1e-5f);
    // Every stop at one place: the first below and at it, the last above, all finite.
    const EntityHolder<IMap> same = makeMapByName(u"Morvek.GradientMap");
    setStopsOf(*same, {{0.3f, grey(0.25f)}, {0.3f, grey(0.5f)}, {0.3f, grey(0.75f)}});
    for (const auto& [v, expected] :
         {std::pair{0.1f, 0.25f}, {0.3f, 0.25f}, {0.30001f, 0.75f}, {0.9f, 0.75f}}) {
        const RgbAlpha c = same->evalColor(at(0, v), nullptr);
        // Exact, because beyond the ends one stop's value is returned without a blend. The middle
        // stop's 0.5 does not appear at any parameter.
        EXPECT_EQ(c.x, expected) << v;
        EXPECT_EQ(c.w, 1.0f);
    }
}

TEST_F(GradientMapTest, TheMappedShapeReadsTheSourcesMonoUnclamped) {
    setParameter(*map, u"type", Type::Mapped);
    setStops({{0.2f, grey(0.1f)}, {0.8f, grey(0.9f)}});
    // The source gives k * u. In the last row 0.35 lies a quarter of the way from 0.2 to 0.8, so
    // 0.1 + 0.25 * 0.8 = 0.3. The products 1.4 and -0.3 lie beyond the stops and take the end
    // values.
    const struct {
        float k, u, expected;
    } rows[] = {{1, 0.5f, 0.5f}, {2, 0.7f, 0.9f}, {-1, 0.3f, 0.1f}, {1, 0.35f, 0.3f}};
    for (const auto& row : rows) {
        const EntityHolder<IMap> m = makeMapByName(u"Morvek.GradientMap");
        setParameter(*m, u"type", Type::Mapped);
        setStopsOf(*m, {{0.2f, grey(0.1f)}, {0.8f, grey(0.9f)}});
        setParameter(*m, u"sourceMap", holding(RampMap::make(row.k)));
        TestShadeContext c = at(0.5f, 0.5f);
        // The source reads channel 0 while the gradient's mapper reads channel 1, fixed at 0.5.
        // Using v by mistake would give 0.5 in every row.
        c.uvws[0] = Pos{row.u, 0, 0, 0};
        EXPECT_NEAR(m->evalColor(c, nullptr).x, row.expected, 2e-6f) << row.k << " " << row.u;
    }
    // A constant source is its mono value: 0.65 lies 0.75 of the way from 0.2 to 0.8.
    setParameter(*map, u"sourceMap", grey(0.65f));
    // 0.1 + 0.75 * 0.8 = 0.7. The v of 0.1 lies below the first stop and would give 0.1 if it were
    // used.
    EXPECT_NEAR(greyAt(0.1f, 0.1f), 0.7f, 2e-6f);
}

TEST_F(GradientMapTest, ASegmentEvaluatesItsTwoStopsOnlyAndBlendsMonoAndBump) {
    EntityHolder<ProbeMap> probes[4];
    for (int i = 0; i < 4; ++i) {
        probes[i] = ProbeMap::make();
        // The values grow with the index, so a blend that used a wrong neighbour would miss the
        // expected numbers.
        probes[i]->color = RgbAlpha{0.1f * float(i), 0, 0, 0.2f * float(i)};
        probes[i]->mono = MonoAlpha{0.25f * float(i), 1};
        probes[i]->bump = Dir{float(i), 1, 0, 0};
    }
    setStops({{0, holding(probes[0])},
              {0.25f, holding(probes[1])},
              {0.5f, holding(probes[2])},
              {1, holding(probes[3])}});
    // Halfway between the stops at 0.25 and 0.5, so each result is the mean of probes 1 and 2:
    // colour 0.1 and 0.2 give 0.15, alpha 0.2 and 0.4 give 0.3, mono 0.25 and 0.5 give 0.375, bump
    // x 1 and 2 give 1.5.
    const TestShadeContext c = at(0, 0.375f);
    const RgbAlpha colour = map->evalColor(c, nullptr);
    EXPECT_NEAR(colour.x, 0.15f, 1e-6f);
    EXPECT_NEAR(colour.w, 0.3f, 1e-6f);
    EXPECT_NEAR(map->evalMono(c, nullptr).mono, 0.375f, 1e-6f);
    const Dir bump = map->evalBump(c, nullptr);
    EXPECT_NEAR(bump.x, 1.5f, 1e-6f);
    EXPECT_NEAR(bump.y, 1.0f, 1e-6f);
    for (int i : {0, 3})
        EXPECT_EQ(probes[i]->colorCount + probes[i]->monoCount + probes[i]->bumpCount, 0) << i;
    // Three queries were made, and each evaluates both neighbours once, hence a sum of 3 per
    // probe.
    for (int i : {1, 2})
        EXPECT_EQ(probes[i]->colorCount + probes[i]->monoCount + probes[i]->bumpCount, 3) << i;
    // Constant stops give no bump.
    const EntityHolder<IMap> plain = makeMapByName(u"Morvek.GradientMap");
    EXPECT_EQ(plain->evalBump(at(0, 0.3f), nullptr).x, 0.0f);
}

TEST_F(GradientMapTest, WithoutStopsTheMapIsBlack) {
    setStops({});
    const RgbAlpha colour = map->evalColor(at(0.2f, 0.7f), nullptr);
    EXPECT_EQ(colour.x, 0.0f);
    EXPECT_EQ(colour.w, 1.0f);
    EXPECT_EQ(map->evalMono(at(0.2f, 0.7f), nullptr).mono, 0.0f);
}

TEST_F(GradientMapTest, TryToOptimizeAnswersForFewerThanTwoStops) {
    setStops({});
    Optional<IMap::OptimizedResult> r = map->tryToOptimize();
    // Fatal, since the lines below dereference the optional.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->color.x, 0.0f);
    EXPECT_EQ(r->color.w, 1.0f);
    EXPECT_EQ(r->mono.mono, 0.0f);
    EXPECT_EQ(r->mono.alpha, 1.0f);
    EXPECT_FALSE(r->map);

    setStops({{0.3f, ColorOrMap{Rgb{0.3f, 0.6f, 0.9f, 0}, {}, true}}});
    r = map->tryToOptimize();
    ASSERT_TRUE(r);
    // The stop's Rgb carries 0 in its fourth component, yet the answer must be opaque. The three
    // channels differ, so the mono value of 0.6 is checked apart from a plain grey.
    EXPECT_EQ(r->color.y, 0.6f);
    EXPECT_EQ(r->color.w, 1.0f);
    EXPECT_NEAR(r->mono.mono, 0.6f, 1e-6f);
    EXPECT_EQ(r->mono.alpha, 1.0f);
    EXPECT_FALSE(r->map);

    const EntityHolder<IMap> probe = ProbeMap::make();
    setStops({{0.3f, holding(probe)}});
    r = map->tryToOptimize();
    ASSERT_TRUE(r);
    // Compares pointers: the answer is the stop's own map entity, not a copy of it.
    EXPECT_EQ(r->map.get(), probe.get());
    // A map switched off: the stop's colour.
    setStops({{0.3f, ColorOrMap{Rgb{0.5f, 0.5f, 0.5f, 0}, probe, false}}});
    r = map->tryToOptimize();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->map);
    EXPECT_EQ(r->color.x, 0.5f);

    // Two stops can vary over the surface, so there is no answer. The same map is reused
    // throughout this test because tryToOptimize leaves it unprepared.
    setStops({{0, grey(0)}, {1, grey(1)}});
    EXPECT_FALSE(map->tryToOptimize());
    // Before any preparation.
    EXPECT_FALSE(map->isPrepared());
}

TEST_F(GradientMapTest, AnEmptyMapperHolderMeansADefaultMapperOnChannelZero) {
    setParameter(*map, u"uvMapper", EntityHolder<UvMapper>());
    TestShadeContext c;
    // The two channels hold different v values, so the result tells which one was read: 0.25 for
    // channel 0, 0.75 for channel 1.
    c.uvws[0] = Pos{0, 0.25f, 0, 0};
    c.uvws[1] = Pos{0, 0.75f, 0, 0};
    EXPECT_NEAR(map->evalColor(c, nullptr).x, 0.25f, 1e-6f);
}

// Reads the references the recording serializer wrote without a saver back as empty ones.
struct EmptyReferences final : IEntityReferenceLoader {
    // Consumes the whole value group although it returns an empty holder; leaving the group open
    // would put the reader out of step with the recorded events that follow.
    EntityHolder<Entity> deserializeEntityReference(IDeserializer& d,
                                                    const EntityReferenceTypeInfo& info) override {
        const char* name = info.referenceKind == 0 ? "entity" : "weak_entity";
        d.enterValue(name);
        d.endGroup(name, GroupType::Value);
        return {};
    }
};

// As a stored scene may hold the stops: read back without the validators.
void readStopsWithPositions(const IMap& map, const std::vector<float>& positions) {
    // Records the stop list as events, overwrites the position floats in the record, and reads it
    // back into the same property. This path bypasses the clamping that Stop's position.set
    // applies.
    map.getData()->mutateProperty(String(u"stops"), [&](GenericProperty& p) {
        RecordingSerializer writer;
        defineSerialization(SerializationVisitor{&writer, nullptr}, p);
        std::size_t next = 0;
        // enterValue position, enterValue null, float.
        for (std::size_t i = 0; i + 2 < writer.events.size(); ++i)
            if (writer.events[i].kind == SerialEvent::EnterValue && writer.events[i].name == "position" &&
                writer.events[i + 2].kind == SerialEvent::Float && next < positions.size())
                writer.events[i + 2].floating = positions[next++];
        // Every given position must have found its place in the record. On failure this leaves the
        // lambda before the read, so the stops stay as they were.
        ASSERT_EQ(next, positions.size());
        RecordedDeserializer reader(writer.events);
        EmptyReferences references;
        // Must come before the read, which looks up the loader for the entity references inside
        // the stops' colours.
        reader.addContext(makeSharedPtr<DecoratorWrapperContext<IEntityReferenceLoader>>(&references));
        defineSerialization(SerializationVisitor{nullptr, &reader}, p);
    });
}

// Positions that bypassed the validator act as it would hold them: a NaN as the default 0, others
// clamped, so that the sort and the search see ordered keys and no NaN weight reaches the blend.
TEST_F(GradientMapTest, StoredPositionsOutsideTheRangeActAsTheValidatorHoldsThem) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN in each of the three places, then values below and above the range. In the third row NaN
    // acts as 0 and ties with the first stop, so the order becomes 0.2, 0.9, 0.6 at 0, 0 and 0.6,
    // and v = 0.3 gives the mean of 0.9 and 0.6, 0.75.
    const std::vector<float> rows[] = {{nan, 0.6f, 1}, {0, nan, 1}, {0, 0.6f, nan}, {-2, 0.6f, 4}};
    const float greys[] = {0.2f, 0.6f, 0.9f};
    for (const std::vector<float>& stored : rows) {
        SCOPED_TRACE(testing::Message() << stored[0] << " " << stored[1] << " " << stored[2]);
        const EntityHolder<IMap> m = makeMapByName(u"Morvek.GradientMap");
        setStopsOf(*m, {{0.1f, grey(greys[0])}, {0.5f, grey(greys[1])}, {0.9f, grey(greys[2])}});
        readStopsWithPositions(*m, stored);
        std::vector<StopSpec> held;
        for (int i = 0; i < 3; ++i) {
            const float s = stored[std::size_t(i)];
            // Stored as read, past the validator.
            const float now = readProperty<float>(
                *m->getData(), (u"stops[" + std::u16string(1, u'0' + i) + u"].position").c_str());
            // Confirms that the raw value really reached the map; if it had been clamped on the
            // way in, the comparison below would prove nothing.
            EXPECT_TRUE(std::isnan(s) ? std::isnan(now) : now == s) << i;
            held.push_back({std::isnan(s) ? 0.0f : std::min(1.0f, std::max(0.0f, s)), grey(greys[i])});
        }
        // Built from positions already held to the range. Both maps should sort and blend the same
        // keys, so the colours are compared exactly.
        const EntityHolder<IMap> reference = makeMapByName(u"Morvek.GradientMap");
        setStopsOf(*reference, held);
        for (const float v : {0.0f, 0.3f, 0.6f, 0.8f, 0.99f}) {
            const RgbAlpha c = m->evalColor(at(0, v), nullptr);
            EXPECT_EQ(c.x, reference->evalColor(at(0, v), nullptr).x) << v;
            EXPECT_EQ(c.w, 1.0f) << v;
        }
    }
}

TEST_F(GradientMapTest, EnumerationValuesOutsideTheirTablesStop) {
    // Type(42) has no table entry. Evaluating the map must throw at the line of kTypeStopLine, as
    // the direct call with -1 does.
    storeParameter(*map, u"type", Type(42));
    EXPECT_EQ(stopOf([&] { map->evalColor(at(0.5f, 0.5f), nullptr); }),
              "VERRIN_STOP @ sources/Tintwork/maps/GradientMap(301)");
    EXPECT_EQ(stopOf([] { GradientMap::shapeParameter(Type(-1), 0, 0, 0); }),
              "VERRIN_STOP @ sources/Tintwork/maps/GradientMap(301)");

    const EntityHolder<IMap> m = makeMapByName(u"Morvek.GradientMap");
    storeParameter(*m, u"defaultInterpolation", Interpolation(9));
    // v = 0.25 falls inside the first segment, so a weight is needed and the unknown interpolation
    // is noticed. At v = 0 the first stop answers alone.
    EXPECT_EQ(stopOf([&] { m->evalMono(at(0.5f, 0.25f), nullptr); }),
              "VERRIN_STOP @ sources/Tintwork/maps/GradientMap(339)");
    // At or beyond the ends no segment is shaped.
    EXPECT_EQ(stopOf([&] { m->evalMono(at(0.5f, 0.0f), nullptr); }), "no exception");
}

}  // namespace gradient_map_test
