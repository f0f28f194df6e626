/*
 * Checks the mix map from outside: maps are created by registered name, set up through the generic
 * property calls, evaluated for colour, mono or bump in a test shade context, and compared with
 * worked or generated values. Constant greys and probe maps serve as layers, so the inputs of
 * every blend are known in advance. A first evaluation also prepares the map, and later property
 * edits do not reach the prepared copy. The tests therefore write the properties first and
 * evaluate afterwards, and a case with other parameters starts from a new map.
 */
#include "sources/Tintwork/maps/mix_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/math/vector_math.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/verrin_test.h"

namespace mix_map_test {

using namespace Verrin;
using namespace tintwork::testing;
using kestrix::testing::utf8;
using Mode = MixMap::Mode;

using MixMapTest = LibraryTest;

EntityHolder<IMap> makeMix() { return makeMapByName(u"Morvek.MixMap"); }

// A map with a fixed colour, mono value and bump.
EntityHolder<IMap> probe(const RgbAlpha& color, const MonoAlpha& mono = {0.5f, 1}, const Dir& bump = {}) {
    // The fields are set through the concrete holder, because the IMap holder handed back no
    // longer exposes them.
    const EntityHolder<ProbeMap> p = ProbeMap::make();
    p->color = color;
    p->mono = mono;
    p->bump = bump;
    return p;
}

// A mix map of two constant greys in a mode, with the gamma flag given.
EntityHolder<IMap> mixOf(Mode mode, float top, float bottom, bool gamma) {
    // The mix amount is left at its default of 1, so the result is the blend alone, with no share
    // of the plain bottom layer. Callers that want a partial mix write mixMap afterwards, before
    // the first evaluation.
    const EntityHolder<IMap> map = makeMix();
    writeProperty(*map->getData(), u"mode", mode);
    writeProperty(*map->getData(), u"mixInSRgb", gamma);
    writeProperty(*map->getData(), u"topMap", grey(top));
    writeProperty(*map->getData(), u"bottomMap", grey(bottom));
    return map;
}
// Evaluating also prepares the map if that has not happened yet, so a property written after this
// call has no effect on later results.
RgbAlpha colorOf(const EntityHolder<IMap>& map) { return map->evalColor(TestShadeContext(), nullptr); }

// Writes the stored enumeration past its items, as a damaged scene may hold it.
void setRawMode(const EntityHolder<IMap>& map, int32_t value) {
    storeParameter(*map, u"mode", static_cast<Mode>(value));
}

// Runs one value through all four lanes and reads back the first. Expectations built from the same
// approximation as the map can be compared exactly, which std::pow would not allow.
float powApproxOf(float v, float e) { return powApprox(Float4{v, v, v, v}, Float4{e, e, e, e}).x; }

TEST_F(MixMapTest, ThirteenPropertiesInOrderWithTheirDefaultsAndModeNames) {
    const EntityHolder<IMap> map = makeMix();
    const GenericDataObject& data = *map->getData();
    // The whole list is compared, so an added, removed, renamed or reordered property fails here,
    // not just a missing one.
    const std::vector<std::string> names = parameterNames(data);
    EXPECT_EQ(names,
              (std::vector<std::string>{
                  "defaultUvwChannel", "mode", "mixMap", "mixInSRgb", "topMap", "topMultiplier",
                  "topContrast", "bottomMap", "bottomMultiplier", "bottomContrast", "mixingCurve_enable",
                  "mixingCurve_topSaturationPosition", "mixingCurve_bottomSaturationPosition"}));
    EXPECT_EQ(readProperty<int32_t>(data, u"defaultUvwChannel"), 0);
    EXPECT_EQ(readProperty<Mode>(data, u"mode"), Mode::Add);
    EXPECT_EQ(readProperty<ColorOrMap>(data, u"mixMap"), grey(1));
    EXPECT_TRUE(readProperty<bool>(data, u"mixInSRgb"));
    // An unset layer is a default-constructed ColorOrMap, unlike the mix amount, which starts as
    // the constant 1 and so shows the blend in full.
    EXPECT_EQ(readProperty<ColorOrMap>(data, u"topMap"), ColorOrMap{});
    EXPECT_EQ(readProperty<float>(data, u"topMultiplier"), 1.0f);
    EXPECT_EQ(readProperty<float>(data, u"bottomContrast"), 0.0f);
    EXPECT_FALSE(readProperty<bool>(data, u"mixingCurve_enable"));
    EXPECT_EQ(readProperty<float>(data, u"mixingCurve_topSaturationPosition"), 0.7f);
    EXPECT_EQ(readProperty<float>(data, u"mixingCurve_bottomSaturationPosition"), 0.3f);

    // The argument selects the overload by its type.
    const EnumItems items = getEnumItems(Mode{});
    ASSERT_EQ(items.size(), 21);
    const char* expected[] = {
        "add",          "subtract",   "multiply",   "divide",      "minimum",     "maximum",    "mix",
        "gamma",        "difference", "screen",     "overlay",     "color_dodge", "color_burn", "linear_burn",
        "linear_light", "soft_light", "hard_light", "vivid_light", "pin_light",   "hard_mix",   "exclusion"};
    // Item i must carry the value i. The blend table below addresses modes by these numbers, so a
    // reordered item would change the meaning of a stored mode.
    for (int32_t i = 0; i < 21; ++i) {
        EXPECT_EQ(items[i].value, i);
        EXPECT_EQ(utf8(String(items[i].name)), expected[i]);
    }
}

TEST_F(MixMapTest, TheLayerFloatsAndCurvePositionsClampAndCarryTheirUiMetadata) {
    const EntityHolder<IMap> map = makeMix();
    GenericDataObject& data = *map->getData();
    const struct Row {
        const char16_t* name;
        float low, high;
        bool flags;
    } rows[] = {{u"topMultiplier", -100000, 100000, true},
                {u"topContrast", -10, 10, true},
                {u"bottomMultiplier", -100000, 100000, true},
                {u"bottomContrast", -10, 10, true},
                {u"mixingCurve_topSaturationPosition", 0, 1, false},
                {u"mixingCurve_bottomSaturationPosition", 0, 1, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(String(row.name)));
        // Writes well past each end. The added 1 matters on the low side: for a curve position the
        // low end is 0, and 0 * 3 would still be in range, while 0 * 3 - 1 = -1 has to be clamped
        // back to 0.
        writeProperty(data, row.name, row.high * 3 + 1);
        EXPECT_EQ(readProperty<float>(data, row.name), row.high);
        writeProperty(data, row.name, row.low * 3 - 1);
        EXPECT_EQ(readProperty<float>(data, row.name), row.low);
        const auto definition = data.getPropertyDefinition(StringView(row.name));
        const UiFlags* flags =
            getRuntimeUserData<UiFlags>(definition->getUserData(), StringView(MetadataKey::kUiFlags));
        // The rows split in two: the layer floats carry UI flags and no enabling condition, the
        // curve positions the reverse. Both lookups may give null, so each pointer is tested
        // before use.
        EXPECT_EQ(flags != nullptr, row.flags);
        if (flags) {
            EXPECT_EQ(flags->bits, 1u);
        }
        const UiEnabledIf* enabledIf =
            getRuntimeUserData<UiEnabledIf>(definition->getUserData(), StringView(MetadataKey::kUiEnabledIf));
        EXPECT_EQ(enabledIf != nullptr, !row.flags);
        if (!enabledIf) continue;
        // Enabled while the curve is.
        writeProperty(data, u"mixingCurve_enable", false);
        // The predicate is called on live data, so the same object must give false and then true
        // as the switch changes.
        EXPECT_FALSE(enabledIf->predicate(data));
        writeProperty(data, u"mixingCurve_enable", true);
        EXPECT_TRUE(enabledIf->predicate(data));
    }
    const auto mixMap = data.getPropertyDefinition(StringView(u"mixMap"));
    const UiColorMode* colorMode =
        getTypedUserData<UiColorMode>(mixMap->getUserData(), StringView(MetadataKey::kUiColorFlags));
    ASSERT_TRUE(colorMode);
    EXPECT_EQ(*colorMode, UiColorMode::MonoSpinner);
    const UiVisibleIf* visibleIf = getRuntimeUserData<UiVisibleIf>(
        data.getPropertyDefinition(StringView(u"defaultUvwChannel"))->getUserData(),
        StringView(MetadataKey::kUiVisibleIf));
    ASSERT_TRUE(visibleIf);
    // This tests whether a predicate is set, not what it returns: the metadata entry is there but
    // its predicate is empty, so it must not be called.
    EXPECT_FALSE(visibleIf->predicate);
}

TEST_F(MixMapTest, TheDefaultsAddInGammaSpaceAndKeepTheBottomAlpha) {
    const EntityHolder<IMap> map = makeMix();
    // The three channels differ in both layers, so a swapped channel or a swapped layer alpha
    // would show.
    writeProperty(*map->getData(), u"topMap", holding(probe(RgbAlpha{0.2f, 0.5f, 0.9f, 0})));
    writeProperty(*map->getData(), u"bottomMap", holding(probe(RgbAlpha{0.6f, 0.1f, 0.3f, 0.25f})));
    const RgbAlpha c = colorOf(map);
    const auto expected = [](float t, float b) {
        return powApproxOf(powApproxOf(t, 0.45454544f) + powApproxOf(b, 0.45454544f), 2.2f);
    };
    // Exact equality holds only while the map uses this same power function with these same
    // exponents, 0.45454544 going in and 2.2 coming out. The mix amount of 1 leaves no bottom
    // share to add.
    EXPECT_EQ(c.x, expected(0.2f, 0.6f));
    EXPECT_EQ(c.y, expected(0.5f, 0.1f));
    EXPECT_EQ(c.z, expected(0.9f, 0.3f));
    // The top's alpha 0 is not used.
    EXPECT_EQ(c.w, 0.25f);
    // Nothing here prepared the map explicitly; the colour evaluation did, so the pointer is no
    // longer null.
    const MixMap::Prepared* p = static_cast<const MixMap&>(*map).prepared();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->mode, 0);
    EXPECT_TRUE(p->gammaSpace);
    EXPECT_FALSE(p->mixingCurve);
}

// The 21 formulas at (top, bottom) = (0.25, 0.6) and (0.75, 0.3), linear and in gamma space,
// from testdata/mix_noise_goldens.py (exact powers there: powApprox is close, not equal).
struct BlendRow {
    // Kept as a plain number and cast to Mode at the point of use.
    int32_t mode;
    float values[4];  // linear, gamma at the first pair; linear, gamma at the second
};
// Linear samples for (0.25, 0.6): subtract is bottom minus top, 0.35, and stops at 0 for the
// second pair. Gamma is bottom^(1 / top) = 0.6^4 = 0.1296. Overlay chooses its branch by the
// bottom: 1 - 2 * 0.75 * 0.4 = 0.4. Hard light chooses by the top: 2 * 0.25 * 0.6 = 0.3. Pin light
// is min(0.6, 2 * 0.25) = 0.5. Add is not cut at 1, whereas dodge is: 0.3 / 0.25 = 1.2 becomes 1
// for the second pair.
const BlendRow kBlends[] = {
    {0, {0.85f, 1.85823573f, 1.05f, 2.28521338f}},
    {1, {0.35f, 0.0517536603f, 0.0f, 0.0f}},
    {2, {0.15f, 0.15f, 0.225f, 0.225f}},
    {3, {2.4f, 2.4f, 0.4f, 0.4f}},
    {4, {0.25f, 0.25f, 0.3f, 0.3f}},
    {5, {0.6f, 0.6f, 0.75f, 0.75f}},
    {6, {0.25f, 0.25f, 0.75f, 0.75f}},
    {7, {0.1296f, 0.383176356f, 0.200829885f, 0.253556873f}},
    {8, {0.35f, 0.0517536603f, 0.45f, 0.0701666108f}},
    {9, {0.7f, 0.799200471f, 0.825f, 0.889855082f}},
    {10, {0.4f, 0.622668314f, 0.45f, 0.786681501f}},
    {11, {0.8f, 1.0f, 1.0f, 1.0f}},
    {12, {0.0f, 0.338161313f, 0.0666666667f, 0.23690331f}},
    {13, {0.0f, 0.0845403282f, 0.05f, 0.177677483f}},
    {14, {0.1f, 0.713652779f, 0.8f, 1.88321345f}},
    {15, {0.48f, 0.610619846f, 0.423861279f, 0.47948673f}},
    {16, {0.3f, 0.622668314f, 0.65f, 0.786681501f}},
    {17, {0.2f, 0.69567708f, 0.6f, 1.0f}},
    {18, {0.5f, 0.6f, 0.5f, 0.53863146f}},
    {19, {0.0f, 1.0f, 1.0f, 1.0f}},
    {20, {0.55f, 0.199817095f, 0.6f, 0.164876047f}},
};

// The two pairs lie on opposite sides of 0.5 for both layers, so the modes that branch on the top
// or the bottom run both branches. Hard mix likewise sees a linear sum below 1 (0.85) and one
// above it (1.05).
TEST_F(MixMapTest, EveryModeFollowsItsFormulaLinearAndInGammaSpace) {
    const float pairs[2][2] = {{0.25f, 0.6f}, {0.75f, 0.3f}};
    for (const BlendRow& row : kBlends)
        for (int k = 0; k < 4; ++k) {
            // k walks the four columns: odd ones are gamma space, and k / 2 picks the pair. For
            // example k = 3 is gamma space at (0.75, 0.3).
            const bool gamma = k % 2 == 1;
            const float t = pairs[k / 2][0], b = pairs[k / 2][1];
            SCOPED_TRACE(testing::Message()
                         << "mode " << row.mode << " gamma " << gamma << " t " << t << " b " << b);
            const EntityHolder<IMap> map = mixOf(Mode(row.mode), t, b, gamma);
            const float expected = row.values[k];
            // Gamma results get a wider margin because the expected values use exact powers. The
            // margin grows with values above 1 and stays absolute below: 2.285 in gamma space
            // allows about 6.9e-4, 0.05 allows 3e-4.
            const float tolerance = (gamma ? 3e-4f : 1e-6f) * std::max(1.0f, std::fabs(expected));
            const RgbAlpha c = colorOf(map);
            EXPECT_NEAR(c.x, expected, tolerance);
            // Exact, because equal greys must go through identical arithmetic in every channel.
            EXPECT_EQ(c.x, c.y);
            EXPECT_EQ(c.x, c.z);
            EXPECT_EQ(c.w, 1.0f);
            // The mono path runs the same blend on the mono values.
            EXPECT_NEAR(map->evalMono(TestShadeContext(), nullptr).mono, expected, tolerance * 2);
        }
}

TEST_F(MixMapTest, MultiplyDivideMinimumMaximumAndMixIgnoreTheGammaFlagTheOthersDoNot) {
    for (int32_t mode = 0; mode < MixMap::kModeCount; ++mode) {
        SCOPED_TRACE(mode);
        // For multiply, divide, minimum and maximum the power cancels out mathematically, but a
        // trip through the approximate power could still shift the last digits. The exact
        // comparison below therefore requires the flag to have no effect on these modes at all.
        const bool linearOnly = mode >= 2 && mode <= 6;
        const float on = colorOf(mixOf(Mode(mode), 0.25f, 0.6f, true)).x;
        const float off = colorOf(mixOf(Mode(mode), 0.25f, 0.6f, false)).x;
        if (linearOnly)
            EXPECT_EQ(on, off);
        else
            EXPECT_NE(on, off);
    }
}

TEST_F(MixMapTest, MixAtHalfAveragesWhateverTheGammaFlag) {
    for (const bool gamma : {true, false}) {
        // At the default amount of 1 this mode returns the top in either space, so the amount of
        // one half is what tells them apart. The linear average of 0.8 and 0.2 is 0.5, while
        // averaging in a 2.2 power space would give about 0.445.
        const EntityHolder<IMap> map = mixOf(Mode::Mix, 0.8f, 0.2f, gamma);
        writeProperty(*map->getData(), u"mixMap", grey(0.5f));
        EXPECT_NEAR(colorOf(map).x, 0.5f, 1e-6f);
    }
}

TEST_F(MixMapTest, TheGuardsOfDivideDodgeBurnAndGamma) {
    // The flag is off in these cases, so the numbers are the bare formulas. The floor of the
    // divisor is 0.002: 0.5 / 0.002 = 250, while 0.004 lies above it and gives 125. Negative
    // divisors take the floor too, so the sign of the top is lost.
    const struct Case {
        const char* what;
        Mode mode;
        float top, bottom, expected;
    } cases[] = {
        {"divide by 0 takes the floor", Mode::Divide, 0, 0.5f, 250},
        {"divide by 0.001 takes the floor", Mode::Divide, 0.001f, 0.5f, 250},
        {"divide by -3 takes the floor", Mode::Divide, -3, 0.5f, 250},
        {"divide above the floor", Mode::Divide, 0.004f, 0.5f, 125},
        {"dodge with top 1 is the top", Mode::ColorDodge, 1, 0.5f, 1},
        {"burn with top 0 is the top", Mode::ColorBurn, 0, 0.5f, 0},
        {"gamma with top 1 is the bottom", Mode::Gamma, 1, 0.37f, 0.37f},
        {"vivid light with top 0 is 0", Mode::VividLight, 0, 0.4f, 0},
        {"vivid light with top 1 is 1", Mode::VividLight, 1, 0.4f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float v = colorOf(mixOf(c.mode, c.top, c.bottom, false)).x;
        // Dodge at top 1, burn at top 0 and vivid light at both ends would otherwise divide by
        // zero; the finite check makes an infinity or a NaN fail by name.
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_NEAR(v, c.expected, 1e-6f * std::max(1.0f, c.expected));
    }
}

// Top white, bottom black, "mix": the output is the shaped amount itself.
float shapedAmount(float amount, bool curve, float top = 0.7f, float bottom = 0.3f) {
    // With top 1 and bottom 0 the mix is a * 1 + (1 - a) * 0 = a, so the colour shows the amount
    // after clamping and shaping.
    const EntityHolder<IMap> map = mixOf(Mode::Mix, 1, 0, false);
    writeProperty(*map->getData(), u"mixMap", grey(amount));
    writeProperty(*map->getData(), u"mixingCurve_enable", curve);
    writeProperty(*map->getData(), u"mixingCurve_topSaturationPosition", top);
    writeProperty(*map->getData(), u"mixingCurve_bottomSaturationPosition", bottom);
    return colorOf(map).x;
}

TEST_F(MixMapTest, TheAmountIsClampedThenShapedByTheCurve) {
    EXPECT_NEAR(shapedAmount(1.4f, false), 1, 1e-6f);
    EXPECT_EQ(shapedAmount(-0.3f, false), 0);
    EXPECT_NEAR(shapedAmount(0.4f, false), 0.4f, 1e-6f);
    // The curve is a smoothstep from the bottom to the top position. For 0.6 between 0.3 and 0.7,
    // x = 0.3 / 0.4 = 0.75 and x * x * (3 - 2 * x) = 0.84375. Amounts at or beyond a position are
    // flat 0 or 1.
    const struct Case {
        float amount, expected;
    } curve[] = {{0.2f, 0}, {0.3f, 0}, {0.5f, 0.5f}, {0.6f, 0.84375f},
                 {0.7f, 1}, {0.9f, 1}, {1.4f, 1},    {-0.3f, 0}};
    for (const Case& c : curve) {
        SCOPED_TRACE(c.amount);
        EXPECT_NEAR(shapedAmount(c.amount, true), c.expected, 2e-6f);
    }
    // The top at or below the bottom: a step at the bottom position, no division.
    const Case step[] = {{0.2f, 0}, {0.59f, 0}, {0.6f, 1}, {0.65f, 1}, {0.95f, 1}};
    for (const Case& c : step) {
        SCOPED_TRACE(c.amount);
        // With the top at 0.4 and the bottom at 0.6, an amount of 0.59 still gives 0, so the step
        // sits at the bottom position, not at the top one or halfway. The position itself belongs
        // to the upper side: 0.6 gives 1.
        EXPECT_EQ(shapedAmount(c.amount, true, 0.4f, 0.6f), c.expected);
        EXPECT_EQ(shapedAmount(c.amount, true, 0.6f, 0.6f), c.expected);
    }
}

TEST_F(MixMapTest, TheLayerMultipliersAndContrastsScaleAndOffset) {
    const EntityHolder<IMap> map = mixOf(Mode::Add, 0.25f, 0.5f, false);
    // The multiplier is applied before the contrast is added: 0.25 * 2 + 0.1 = 0.6 and 0.5 * 3 -
    // 0.2 = 1.3. Adding first would give 0.7 and 0.9, and a final 1.25 in place of 1.6.
    writeProperty(*map->getData(), u"topMultiplier", 2.0f);
    writeProperty(*map->getData(), u"topContrast", 0.1f);
    writeProperty(*map->getData(), u"bottomMultiplier", 3.0f);
    writeProperty(*map->getData(), u"bottomContrast", -0.2f);
    writeProperty(*map->getData(), u"mixMap", grey(0.5f));
    // T' = 0.6, B' = 1.3, R = 1.9: 0.5 B' + 0.5 R.
    EXPECT_NEAR(colorOf(map).x, 1.6f, 1e-6f);
    EXPECT_NEAR(map->evalMono(TestShadeContext(), nullptr).mono, 1.6f, 1e-6f);
}

// Negative layer values, from negative multipliers or contrasts, keep their sign through the
// gamma space; 0 stays exactly 0.
TEST_F(MixMapTest, NegativeLayerValuesInGammaSpaceKeepTheirSign) {
    {
        // The top is 0, so the result is the bottom alone after going into the power space and
        // back. An ordinary power of -0.5 with a fractional exponent would be NaN.
        const EntityHolder<IMap> map = mixOf(Mode::Add, 0, 0.5f, true);
        writeProperty(*map->getData(), u"bottomMultiplier", -1.0f);
        EXPECT_NEAR(colorOf(map).x, -0.5f, 2e-4f);
    }
    {
        const EntityHolder<IMap> map = mixOf(Mode::Difference, 0.25f, 0.5f, true);
        writeProperty(*map->getData(), u"bottomContrast", -1.0f);
        // B' = -0.5: |-(0.5^(1/2.2)) - 0.25^(1/2.2)|^2.2.
        const float expected = std::pow(std::pow(0.5f, 1 / 2.2f) + std::pow(0.25f, 1 / 2.2f), 2.2f);
        EXPECT_NEAR(colorOf(map).x, expected, 3e-4f * expected);
    }
    {
        // At the ends of the clamps: "add" stays the sum in the signed power space.
        const EntityHolder<IMap> map = mixOf(Mode::Add, 0.5f, 0.5f, true);
        writeProperty(*map->getData(), u"topMultiplier", -100000.0f);
        writeProperty(*map->getData(), u"bottomContrast", -10.0f);
        const float t = -std::pow(49999.5f, 1 / 2.2f), b = -std::pow(9.5f, 1 / 2.2f);
        const float expected = -std::pow(-(t + b), 2.2f);
        EXPECT_NEAR(colorOf(map).x, expected, 3e-4f * std::fabs(expected));
    }
    // Compared exactly, since a power approximation could easily return a tiny non-zero value for
    // an input of 0 and lift black.
    EXPECT_EQ(colorOf(mixOf(Mode::Add, 0, 0, true)).x, 0.0f);
    EXPECT_EQ(colorOf(mixOf(Mode::Screen, 0, 0, true)).x, 0.0f);
}

TEST_F(MixMapTest, MonoBlendsTheMonoValuesAndKeepsTheBottomMonoAlpha) {
    const EntityHolder<IMap> map = makeMix();
    writeProperty(*map->getData(), u"mode", Mode::Multiply);
    // The colours are left empty and only the mono values are set, so 0.4 * 0.5 = 0.2 can come
    // only from the layers' mono evaluation. The two alphas differ to show which one survives.
    writeProperty(*map->getData(), u"topMap", holding(probe(RgbAlpha{}, MonoAlpha{0.4f, 0})));
    writeProperty(*map->getData(), u"bottomMap", holding(probe(RgbAlpha{}, MonoAlpha{0.5f, 0.3f})));
    const MonoAlpha m = map->evalMono(TestShadeContext(), nullptr);
    EXPECT_NEAR(m.mono, 0.2f, 1e-6f);
    EXPECT_EQ(m.alpha, 0.3f);
}

TEST_F(MixMapTest, TheBumpIsTheGradientOfTheMixedBrightness) {
    TestShadeContext context;
    // Both steps need a non-zero footprint; the last block below covers the case where there is
    // none.
    context.dUvws[0] = Dir{0.01f, 0.01f, 0, 0};
    {
        const EntityHolder<IMap> map = mixOf(Mode::Overlay, 0.3f, 0.6f, true);
        const Dir b = map->evalBump(context, nullptr);
        // Constant greys have no slope, so the brightness at the stepped positions must equal the
        // centre exactly. The squared length covers all three components in one check.
        EXPECT_EQ(b.x * b.x + b.y * b.y + b.z * b.z, 0.0f);
    }
    // "mix" at 1: the brightness is the top's, its bump passes along the frame (identity here),
    // not scaled by the multiplier.
    {
        const EntityHolder<IMap> map = makeMix();
        writeProperty(*map->getData(), u"mode", Mode::Mix);
        writeProperty(*map->getData(), u"topMultiplier", 3.0f);
        writeProperty(*map->getData(), u"topMap",
                      holding(probe(RgbAlpha{0.2f, 0.2f, 0.2f, 1}, {}, Dir{0.5f, -2, 7, 0})));
        writeProperty(*map->getData(), u"bottomMap",
                      holding(probe(RgbAlpha{0.7f, 0.7f, 0.7f, 1}, {}, Dir{9, 9, 9, 0})));
        const Dir b = map->evalBump(context, nullptr);
        EXPECT_NEAR(b.x, 0.5f, 1e-3f);
        EXPECT_NEAR(b.y, -2, 1e-3f);
        // The 7 along the normal is dropped: the gradient is built from steps along the two
        // surface axes alone.
        EXPECT_EQ(b.z, 0);
    }
    // "add" linear at half: half of each layer's bump.
    {
        // The two zero greys are placeholders that the probes below replace before the map is
        // evaluated.
        const EntityHolder<IMap> map = mixOf(Mode::Add, 0, 0, false);
        writeProperty(*map->getData(), u"mixMap", grey(0.5f));
        writeProperty(*map->getData(), u"topMap",
                      holding(probe(RgbAlpha{0.2f, 0.2f, 0.2f, 1}, {}, Dir{1, 0, 0, 0})));
        writeProperty(*map->getData(), u"bottomMap",
                      holding(probe(RgbAlpha{0.1f, 0.1f, 0.1f, 1}, {}, Dir{0, 2, 0, 0})));
        const Dir b = map->evalBump(context, nullptr);
        // (1 - a) B + a (B + T) = B + T / 2.
        EXPECT_NEAR(b.x, 0.5f, 1e-3f);
        EXPECT_NEAR(b.y, 2, 1e-3f);
    }
    // A zero footprint is replaced by 1e-6: finite, not a division by zero.
    {
        // The shade context is left at its defaults, without setting a footprint.
        TestShadeContext flat;
        const EntityHolder<IMap> map = mixOf(Mode::Mix, 0, 0, false);
        writeProperty(*map->getData(), u"topMap",
                      holding(probe(RgbAlpha{0.2f, 0.2f, 0.2f, 1}, {}, Dir{1, 1, 0, 0})));
        const Dir b = map->evalBump(flat, nullptr);
        EXPECT_TRUE(std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.z));
        // The margin is wide because of the tiny step. Floats near 0.2 lie about 1.5e-8 apart, so
        // a brightness difference over 1e-6 can be off by a percent or two.
        EXPECT_NEAR(b.x, 1, 0.05f);
    }
}

// The steps run along the bump base's first two columns, each made of unit length; the footprint
// of each is its own. A frame other than the identity tells columns from rows.
TEST_F(MixMapTest, TheBumpStepsAlongTheFramesColumnsNormalised) {
    TestShadeContext context;
    // The footprints differ, so dividing one axis's difference by the other's step would be off by
    // a factor of 2.
    context.dUvws[0] = Dir{0.01f, 0.02f, 0, 0};
    // u grows along +y (length 2), v along -z (length 3), the normal is +x.
    Matrix33 frame;
    // The first column is (0, 2, 0), the second (0, 0, -3) and the third (1, 0, 0). Taking rows
    // for columns would project on z and x and give (1, 0, 7) instead of the expected (0, 5, 7).
    frame.rows[0] = Dir{0, 0, 1, 0};
    frame.rows[1] = Dir{2, 0, 0, 0};
    frame.rows[2] = Dir{0, -3, 0, 0};
    context.bumpBases[0] = frame;
    // "mix" at 1: the brightness is the top's, so the result is the top's bump projected on the
    // two unit axes: 5 along +y and -7 along -z.
    const EntityHolder<IMap> map = makeMix();
    writeProperty(*map->getData(), u"mode", Mode::Mix);
    writeProperty(*map->getData(), u"topMap",
                  holding(probe(RgbAlpha{0.2f, 0.2f, 0.2f, 1}, {}, Dir{1, 5, 7, 0})));
    const Dir b = map->evalBump(context, nullptr);
    // The x component 1 lies along the normal and disappears. The others keep their size although
    // the columns have lengths 2 and 3, and -7 along -z comes back as +7 in z.
    EXPECT_NEAR(b.x, 0, 1e-3f);
    EXPECT_NEAR(b.y, 5, 5e-3f);
    EXPECT_NEAR(b.z, 7, 5e-3f);
}

// The channel whose bump base the bump asks for.
int bumpChannelOf(const EntityHolder<IMap>& map) {
    // The context records the calls made on it, so the channel is read from the first bump base
    // request, not from the map's own state. A bump that asks for no base gives -1, which matches
    // no expected channel.
    TestShadeContext context;
    map->evalBump(context, nullptr);
    for (const Call& call : context.log)
        if (call.op == Op::getBumpBase) return std::stoi(call.args);
    return -1;
}
EntityHolder<IMap> mapperHolder(int32_t channel) {
    const EntityHolder<IMap> noise = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.NoiseMap"));
    // The mapper is edited through the holder that the noise map already has, so the new channel
    // is seen there without writing the property back.
    const EntityHolder<UvMapper> mapper =
        readProperty<EntityHolder<UvMapper>>(*noise->getData(), u"uvMapper");
    writeProperty(*mapper->getData(), u"mapping.uvwMapChannel", channel);
    return noise;
}
EntityHolder<IMap> channelReporter(int32_t channel) {
    // This map names its channel through its own mapChannel property, which gives the search a
    // second kind of source besides a mapper.
    const EntityHolder<IMap> map =
        Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.BumpConverterMap"));
    writeProperty(*map->getData(), u"mapChannel", channel);
    return map;
}

TEST_F(MixMapTest, TheBumpChannelIsTheFirstMappersOrReportedChannelInTheGraph) {
    // A channel found in the graph wins over defaultUvwChannel. In the case with both layers set,
    // the bottom is written first and the default is 1, so a result of 3 shows that neither
    // writing order nor the default decides.
    const struct Case {
        const char* what;
        std::function<void(GenericDataObject&)> setup;
        int channel;
    } cases[] = {
        {"the default", [](GenericDataObject&) {}, 0},
        {"defaultUvwChannel without mappers",
         [](GenericDataObject& d) { writeProperty(d, u"defaultUvwChannel", 2); }, 2},
        {"a mapper under the top layer",
         [](GenericDataObject& d) { writeProperty(d, u"topMap", holding(mapperHolder(3))); }, 3},
        {"a reporting map under the bottom layer",
         [](GenericDataObject& d) { writeProperty(d, u"bottomMap", holding(channelReporter(5))); }, 5},
        {"the top is walked before the bottom",
         [](GenericDataObject& d) {
             writeProperty(d, u"defaultUvwChannel", 1);
             writeProperty(d, u"bottomMap", holding(channelReporter(5)));
             writeProperty(d, u"topMap", holding(mapperHolder(3)));
         },
         3},
        {"a mapper two maps down",
         [](GenericDataObject& d) {
             const EntityHolder<IMap> inner = makeMix();
             writeProperty(*inner->getData(), u"bottomMap", holding(mapperHolder(4)));
             writeProperty(d, u"mixMap", holding(inner));
         },
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EntityHolder<IMap> map = makeMix();
        c.setup(*map->getData());
        // The request made during evaluation and the prepared copy must agree, because the base
        // and the footprint belong to the same channel.
        EXPECT_EQ(bumpChannelOf(map), c.channel);
        EXPECT_EQ(static_cast<const MixMap&>(*map).prepared()->uvwChannel, c.channel);
    }
}

TEST_F(MixMapTest, AModeOutsideTheTableStops) {
    // 21 is the first value past the last mode, -1 lies below the first, and 1000 is far outside.
    // Colour, mono and bump must each stop with the same text, so no evaluation falls back to some
    // default blend.
    for (const int32_t mode : {21, -1, 1000}) {
        SCOPED_TRACE(mode);
        // A new map for each value, so that nothing prepared from an earlier mode is left over.
        const EntityHolder<IMap> map = makeMix();
        setRawMode(map, mode);
        for (const auto& evaluate :
             std::vector<std::function<void()>>{[&] { map->evalColor(TestShadeContext(), nullptr); },
                                                [&] { map->evalMono(TestShadeContext(), nullptr); },
                                                [&] { map->evalBump(TestShadeContext(), nullptr); }})
            EXPECT_EQ(stopOf(evaluate), "VERRIN_STOP @ sources/Tintwork/maps/MixMap(242)");
    }
}

TEST_F(MixMapTest, PreparationCopiesTheParametersOnce) {
    const EntityHolder<IMap> map = makeMix();
    // Creating a map does not prepare it; code that reads the prepared state has to allow for null
    // until then.
    EXPECT_FALSE(static_cast<const MixMap&>(*map).prepared());
    writeProperty(*map->getData(), u"mode", Mode::Screen);
    writeProperty(*map->getData(), u"mixingCurve_enable", true);
    writeProperty(*map->getData(), u"mixingCurve_topSaturationPosition", 0.9f);
    map->callPrepareForRendering();
    const MixMap::Prepared* p = static_cast<const MixMap&>(*map).prepared();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->mode, int32_t(Mode::Screen));
    // The curve is held only when it is enabled, so its presence stands for the switch. The bottom
    // position below was not written and shows the default being copied.
    ASSERT_TRUE(p->mixingCurve);
    EXPECT_EQ(p->mixingCurve->top, 0.9f);
    EXPECT_EQ(p->mixingCurve->bottom, 0.3f);
    // A later edit does not reach the prepared map.
    writeProperty(*map->getData(), u"mode", Mode::Add);
    // The pointer is fetched again after the edit, so a map that built a new copy would be noticed
    // as well as one that changed the old copy in place.
    EXPECT_EQ(static_cast<const MixMap&>(*map).prepared()->mode, int32_t(Mode::Screen));
}

}  // namespace mix_map_test
