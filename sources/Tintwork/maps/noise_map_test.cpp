/*
 * Checks the noise map from the inside out: first its properties and mapper, then the static
 * one-octave function against fixed values, then whole maps built by class name. The later tests
 * take that octave function as given and rebuild from it the sum of octaves a map should return.
 * Blending is tested one step further on, with the expected weight computed from the noise read at
 * the same point. In those tests properties are written first, then noiseAt prepares the map, and
 * only then are colours, mono values or bumps evaluated.
 */
#include "sources/Tintwork/maps/noise_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/Tintwork/uv_mapper.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/verrin_test.h"

namespace noise_map_test {

using namespace Verrin;
using namespace tintwork::testing;
using kestrix::testing::utf8;
using Type = NoiseMap::Type;

using NoiseMapTest = LibraryTest;

EntityHolder<IMap> makeNoise() { return makeMapByName(u"Morvek.NoiseMap"); }
// The cast is unchecked, so the holder must really contain a NoiseMap; the reference is valid only
// while that entity lives.
const NoiseMap& asNoise(const EntityHolder<IMap>& map) { return static_cast<const NoiseMap&>(*map); }

// A hit whose object-space position is p.
TestShadeContext at(double x, double y, double z) {
    TestShadeContext context;
    context.objectPosition = PrecisePos{x, y, z};
    return context;
}
// computeNoise needs a prepared map, so preparation comes first here, after the caller has written
// its properties.
float noiseAt(const EntityHolder<IMap>& map, const TestShadeContext& context) {
    map->callPrepareForRendering();
    return asNoise(map).computeNoise(context, nullptr);
}

TEST_F(NoiseMapTest, EightPropertiesWithTheirDefaultsClampsAndTypeNames) {
    const EntityHolder<IMap> map = makeNoise();
    GenericDataObject& data = *map->getData();
    const std::vector<std::string> names = parameterNames(data);
    // The comparison covers order as well as names, so moving a property in the registration fails
    // here too.
    EXPECT_EQ(names, (std::vector<std::string>{"uvMapper", "color1", "color2", "type", "size", "levels",
                                               "minThreshold", "maxThreshold"}));
    EXPECT_EQ(readProperty<ColorOrMap>(data, u"color1"), grey(0));
    EXPECT_EQ(readProperty<ColorOrMap>(data, u"color2"), grey(1));
    EXPECT_EQ(readProperty<Type>(data, u"type"), Type::Regular);
    EXPECT_EQ(readProperty<float>(data, u"size"), 0.1f);
    EXPECT_EQ(readProperty<float>(data, u"levels"), 6.0f);
    EXPECT_EQ(readProperty<float>(data, u"minThreshold"), 0.0f);
    EXPECT_EQ(readProperty<float>(data, u"maxThreshold"), 1.0f);

    // Each row writes one value and reads back what was stored: -4 for the size comes back as
    // 0.001, while 2.5 levels stay fractional instead of being rounded.
    const struct Clamp {
        const char16_t* name;
        float written, stored;
    } clamps[] = {{u"size", 0, 0.001f},       {u"size", -4, 0.001f},      {u"size", 250, 250},
                  {u"levels", 0.5f, 1},       {u"levels", 35, 20},        {u"levels", 2.5f, 2.5f},
                  {u"minThreshold", -1, 0},   {u"minThreshold", 1.5f, 1}, {u"maxThreshold", 2, 1},
                  {u"maxThreshold", -0.5f, 0}};
    for (const Clamp& c : clamps) {
        SCOPED_TRACE(utf8(String(c.name)) + " " + std::to_string(c.written));
        writeProperty(data, c.name, c.written);
        EXPECT_EQ(readProperty<float>(data, c.name), c.stored);
    }
    // The levels are enabled by a predicate on the map's own data. The type is still Regular at
    // this point, so the first answer must be false; switching the same object to Fractal must
    // turn it true.
    const UiEnabledIf* enabledIf =
        getRuntimeUserData<UiEnabledIf>(data.getPropertyDefinition(StringView(u"levels"))->getUserData(),
                                        StringView(MetadataKey::kUiEnabledIf));
    ASSERT_TRUE(enabledIf && enabledIf->predicate);
    EXPECT_FALSE(enabledIf->predicate(data));
    writeProperty(data, u"type", Type::Fractal);
    EXPECT_TRUE(enabledIf->predicate(data));

    const EnumItems items = getEnumItems(Type{});
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(utf8(String(items[0].name)), "REGULAR");
    EXPECT_EQ(utf8(String(items[1].name)), "FRACTAL");
}

TEST_F(NoiseMapTest, ANewMapHoldsAMapperOfItsOwnInLocalMode) {
    const EntityHolder<IMap> a = makeNoise(), b = makeNoise();
    const EntityHolder<UvMapper> mapper = readProperty<EntityHolder<UvMapper>>(*a->getData(), u"uvMapper");
    ASSERT_TRUE(mapper);
    EXPECT_EQ(readProperty<UvMapper::Mode>(*mapper->getData(), u"mode"), UvMapper::Mode::Local);
    // Two maps sharing one mapper would change together when either mapper is edited, so the
    // pointers must differ.
    EXPECT_NE(readProperty<EntityHolder<UvMapper>>(*b->getData(), u"uvMapper").get(), mapper.get());
    const EntityHolder<Entity> made = a->createInstance();
    EXPECT_EQ(utf8(String(made->getClassName())), "Morvek.NoiseMap");
    EXPECT_TRUE(readProperty<EntityHolder<UvMapper>>(*made->getData(), u"uvMapper"));
}

// One octave at points off the lattice, from testdata/mix_noise_goldens.py (double precision).
TEST_F(NoiseMapTest, ImprovedNoiseMatchesTheIndependentValues) {
    // The first row can be checked by hand: at the centre of a cell all three fade weights are
    // 0.5, so the noise is the mean of eight corner products, each -1, 0 or 1. A sum of 1 over 8
    // gives 0.125.
    const struct Golden {
        float x, y, z, noise;
    } goldens[] = {
        {0.5f, 0.5f, 0.5f, 0.125f},
        {0.25f, 0.75f, 0.125f, 0.0384546881f},
        {3.7f, -1.2f, 10.05f, 0.20425711f},
        {-0.3f, -2.6f, -7.9f, 0.248344253f},
        {100.5f, 200.25f, -300.75f, -0.0798606873f},
        {255.9f, 256.1f, 0.0f, -0.00750616128f},
    };
    for (const Golden& g : goldens) {
        SCOPED_TRACE(testing::Message() << g.x << " " << g.y << " " << g.z);
        EXPECT_NEAR(NoiseMap::improvedNoise(g.x, g.y, g.z), g.noise, 2e-6f);
    }
}

TEST_F(NoiseMapTest, TheLatticeGivesZeroAndTheCellBelowZeroGivesTheSameValue) {
    // Exact equality holds because the weights are exactly 0 or 1 here: the fade of 1 is 6 - 15 +
    // 10 = 1. That selects the single corner at the point itself, whose offset, and so its
    // product, is zero.
    for (const float x : {0.0f, 1.0f, -1.0f, 7.0f, -256.0f, 300.0f})
        for (const float y : {0.0f, 2.0f, -3.0f})
            EXPECT_EQ(NoiseMap::improvedNoise(x, y, 5), 0.0f) << x << " " << y;
    // Whole coordinates at or below 0 fall into the cell below with fraction 1: still continuous.
    for (const float x : {0.0f, -1.0f, -17.0f})
        EXPECT_NEAR(NoiseMap::improvedNoise(x + 0.25f, 0.5f, 0.5f),
                    NoiseMap::improvedNoise(x + 0.25f + 1e-6f, 0.5f, 0.5f), 1e-4f);
    // The two points lie in neighbouring cells, 2e-7 apart, so a seam at zero would show as a
    // jump.
    EXPECT_NEAR(NoiseMap::improvedNoise(-1e-7f, 0.5f, 0.5f), NoiseMap::improvedNoise(1e-7f, 0.5f, 0.5f),
                1e-5f);
    // Huge and NaN coordinates: a bounded value or NaN, never an undefined conversion.
    const float huge = NoiseMap::improvedNoise(3e9f, -1e30f, 0.5f);
    // 3e9 exceeds the largest 32-bit integer, 2147483647, and -1e30 exceeds 64 bits as well, so a
    // plain cast of these coordinates would be undefined. The limit of 2 is deliberately loose.
    EXPECT_TRUE(std::isfinite(huge));
    EXPECT_LE(std::fabs(huge), 2.0f);
    EXPECT_TRUE(std::isnan(NoiseMap::improvedNoise(std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f)));
}

TEST_F(NoiseMapTest, TheOctavesFollowTheTypeAndTheLevels) {
    const TestShadeContext context = at(0.123, 0.456, 0.789);
    // The coordinate is divided by the default size in float, as in 0.123 / 0.1 = 1.23, so that
    // rounding stays within the tolerance below.
    const float qx = float(0.123) / 0.1f, qy = float(0.456) / 0.1f, qz = float(0.789) / 0.1f;
    const auto octave = [&](float scale) {
        return NoiseMap::improvedNoise(qx * scale, qy * scale, qz * scale);
    };
    // Each octave doubles the frequency and halves the weight. At 2.5 levels the expected sum has
    // three full octaves, weighted 1, 0.5 and 0.25, plus a fourth at 0.125 times the fraction 0.5,
    // or 0.0625.
    const struct Case {
        const char* what;
        Type type;
        float levels, expectedSum;
    } cases[] = {
        {"regular ignores the levels", Type::Regular, 6, octave(1)},
        {"fractal 1", Type::Fractal, 1, octave(1)},
        {"fractal 6", Type::Fractal, 6,
         octave(1) + 0.5f * octave(2) + 0.25f * octave(4) + 0.125f * octave(8) + 0.0625f * octave(16) +
             0.03125f * octave(32)},
        {"fractal 2.5", Type::Fractal, 2.5f,
         octave(1) + 0.5f * octave(2) + 0.25f * octave(4) + 0.5f * 0.125f * octave(8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EntityHolder<IMap> map = makeNoise();
        writeProperty(*map->getData(), u"type", c.type);
        writeProperty(*map->getData(), u"levels", c.levels);
        // The sum is moved from around zero to around a half without dividing by the total weight.
        // Six octaves weigh 1.96875 together, so the result is not strictly bound to 0 to 1.
        EXPECT_NEAR(noiseAt(map, context), (c.expectedSum + 1) * 0.5f, 1e-6f);
    }
    // The octaves differ, so the sums above tell them apart.
    EXPECT_NE(octave(1), octave(2));
    // If this octave were zero, the 2.5 case could not notice a missing fractional term.
    EXPECT_NE(octave(8), 0.0f);
}

// With size 0.5 the point (1.5, -2, 3) becomes (3, -4, 6). Doubling whole numbers keeps them
// whole, so every further octave is zero too and the result is exactly (0 + 1) * 0.5.
TEST_F(NoiseMapTest, AtLatticePointsOfTheScaledCoordinateTheNoiseIsAHalf) {
    for (const Type type : {Type::Regular, Type::Fractal}) {
        const EntityHolder<IMap> map = makeNoise();
        writeProperty(*map->getData(), u"type", type);
        writeProperty(*map->getData(), u"size", 0.5f);
        for (const auto& p : {PrecisePos{0, 0, 0}, PrecisePos{1.5, -2, 3}, PrecisePos{-0.5, 0.5, 10}})
            EXPECT_EQ(noiseAt(map, at(p.x, p.y, p.z)), 0.5f);
    }
}

// The weight of color2 at many points, against the noise there.
TEST_F(NoiseMapTest, TheThresholdsTurnTheNoiseIntoTheBlendWeight) {
    // The rows are the full range, a narrow band, equal thresholds and a reversed pair. The
    // reversed pair still rises from its first value: noise 0.9 gives (0.9 - 0.7) / 0.4 = 0.5.
    const struct Case { float low, high; } cases[] = {{0, 1}, {0.4f, 0.6f}, {0.5f, 0.5f}, {0.7f, 0.3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << " " << c.high);
        const EntityHolder<IMap> map = makeNoise();
        writeProperty(*map->getData(), u"minThreshold", c.low);
        writeProperty(*map->getData(), u"maxThreshold", c.high);
        int below = 0, above = 0, between = 0;
        for (int i = 0; i < 400; ++i) {
            const TestShadeContext context = at(0.0137 * i, 0.071 * (i % 23), 0.05);
            const float n = noiseAt(map, context);
            // By default color1 is 0 and color2 is 1, so the red channel is the weight itself.
            const float t = map->evalColor(context, nullptr).x;
            // The floor of 1e-6 avoids a division by zero for equal thresholds: noise 0.51 gives
            // 0.01 / 1e-6 = 10000, clamped to 1.
            const float expected =
                std::clamp((n - c.low) / std::max(1e-6f, std::fabs(c.high - c.low)), 0.0f, 1.0f);
            ASSERT_NEAR(t, expected, 1e-6f) << "noise " << n;
            below += t == 0;
            above += t == 1;
            between += t > 0 && t < 1;
        }
        if (c.low == 0.4f) {
            // The noise spans the band: all three regions are met.
            EXPECT_GT(below, 0);
            EXPECT_GT(above, 0);
            EXPECT_GT(between, 0);
        }
        if (c.low == c.high) {
            // A switch at the threshold, not a ramp.
            EXPECT_GT(below, 0);
            EXPECT_GT(above, 0);
            // The ramp is still 1e-6 wide, so one sample may happen to land inside it.
            EXPECT_LE(between, 1);
        }
    }
}

TEST_F(NoiseMapTest, ColourMonoAndBumpBlendByTheSameWeight) {
    const EntityHolder<IMap> map = makeNoise();
    writeProperty(*map->getData(), u"minThreshold", 0.3f);
    writeProperty(*map->getData(), u"maxThreshold", 0.7f);
    const EntityHolder<ProbeMap> first = ProbeMap::make();
    // The values differ between channels and between colour, mono and bump, so a mixed-up input or
    // alpha would show.
    first->color = RgbAlpha{0.2f, 0.4f, 0.6f, 0.25f};
    first->mono = MonoAlpha{0.8f, 0.5f};
    first->bump = Dir{1, 0, 0, 0};
    writeProperty(*map->getData(), u"color1", holding(first));
    writeProperty(*map->getData(), u"color2", grey(1));
    int checked = 0;
    for (int i = 0; i < 200 && checked < 5; ++i) {
        const TestShadeContext context = at(0.031 * i, 0.017 * i, 0.2);
        const float n = noiseAt(map, context);
        const float t = (n - 0.3f) / 0.4f;
        // Near or beyond the thresholds the weight is clamped and the plain formula for t no
        // longer applies, so such points are skipped.
        if (!(t > 0.05f && t < 0.95f)) continue;
        ++checked;
        const RgbAlpha c = map->evalColor(context, nullptr);
        EXPECT_NEAR(c.x, (1 - t) * 0.2f + t, 1e-5f);
        EXPECT_NEAR(c.z, (1 - t) * 0.6f + t, 1e-5f);
        // The alpha is blended too: the constant has alpha 1.
        EXPECT_NEAR(c.w, (1 - t) * 0.25f + t, 1e-5f);
        const MonoAlpha m = map->evalMono(context, nullptr);
        EXPECT_NEAR(m.mono, (1 - t) * 0.8f + t, 1e-5f);
        EXPECT_NEAR(m.alpha, (1 - t) * 0.5f + t, 1e-5f);
        const Dir b = map->evalBump(context, nullptr);
        // The constant adds no bump, so only the first input's direction remains, scaled by its
        // share 1 - t.
        EXPECT_NEAR(b.x, 1 - t, 1e-5f);
        EXPECT_EQ(b.y, 0);
    }
    // Without this the test could pass with every point skipped.
    EXPECT_EQ(checked, 5);
    // Two constants: no bump at all.
    const EntityHolder<IMap> plain = makeNoise();
    const Dir b = plain->evalBump(at(0.3, 0.2, 0.1), nullptr);
    EXPECT_EQ(b.x * b.x + b.y * b.y + b.z * b.z, 0.0f);
}

TEST_F(NoiseMapTest, AClearedMapperMakesPreparationUseADefaultUvwMapper) {
    const EntityHolder<IMap> map = makeNoise();
    writeProperty(*map->getData(), u"uvMapper", EntityHolder<UvMapper>());
    TestShadeContext context;
    // The UVW and the object position differ, so the noise value shows which of them was read; the
    // call counts below confirm it.
    context.uvws[0] = Pos{0.123f, 0.456f, 0.789f, 0};
    context.objectPosition = PrecisePos{5, 5, 5};
    const float expected = (NoiseMap::improvedNoise(0.123f / 0.1f, 0.456f / 0.1f, 0.789f / 0.1f) + 1) * 0.5f;
    EXPECT_NEAR(noiseAt(map, context), expected, 1e-6f);
    EXPECT_EQ(context.count(Op::getPosition), 0);
    EXPECT_GT(context.count(Op::getUvw), 0);
}

TEST_F(NoiseMapTest, ANaNCoordinateGivesTheFirstColour) {
    const EntityHolder<IMap> map = makeNoise();
    writeProperty(*map->getData(), u"color1", grey(0.25f));
    // std::clamp lets a NaN through, so the weight needs separate handling to come out as 0 and
    // keep NaN out of the colour.
    const RgbAlpha c = map->evalColor(at(std::numeric_limits<double>::quiet_NaN(), 0, 0), nullptr);
    EXPECT_EQ(c.x, 0.25f);
    EXPECT_EQ(c.w, 1.0f);
}

}  // namespace noise_map_test
