/*
 * Checks six colour operators that reshape contrast and tone, first as a group and then one by
 * one. The parameterized tests run once per row of kOperators, which supplies the class name, a
 * non-neutral configuration, the exclusion bit and the tolerance for undoing the mapping. The
 * fixture tests below pin exact values, limits and rebuild counts of single operators. All of them
 * follow the same order: create, set properties, prepare with a context, then map or unmap,
 * because a property change takes effect at the next preparation.
 */
#include "sources/Tintwork/colorMappingOperators/contrast_and_tone_curve_operators.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "sources/Tintwork/colorMappingOperators/color_mapping_test.h"

namespace contrast_operators_test {

using namespace color_mapping_testing;
using kestrix::testing::units;

// Includes both ends and values close to them, where encodings and tables are hardest to invert.
// The wide levels go up to 20 instead, for curves that accept input above 1.
const std::vector<float> kUnitLevels = {0.0f, 0.03f, 0.2f, 0.5f, 0.8f, 0.97f, 1.0f};
const std::vector<float> kWideLevels = {0.01f, 0.1f, 0.5f, 1.0f, 3.0f, 20.0f};

// Each row must configure its operator away from neutral, or the exclusion test could not tell an
// unmapped colour from an untouched one. The bit must be the operator's own exclusion flag, and
// the last number is how far unmap(map(x)) may stray from x.
const OperatorRow kOperators[] = {
    // The encoding's rational fits undo each other to about 1e-3.
    {u"ContrastOperator", 0x40, [](const OperatorHolder& op) { set(op, u"contrast", 2.0f); }, kUnitLevels,
     2e-3f},
    {u"ReinhardOperator", 0x10, [](const OperatorHolder& op) { set(op, u"highlightCompression", 2.0f); },
     kWideLevels, 1e-5f},
    // Newton's relative stop.
    {u"FilmicOperator", 0x20,
     [](const OperatorHolder& op) {
         set(op, u"highlightCompression", 0.5f);
         set(op, u"richShadows", 0.3f);
     },
     kWideLevels, 1e-5f},
    {u"AdvancedFilmicOperator",
     0x800,
     [](const OperatorHolder& op) {
         set(op, u"toeStrength", 0.5f);
         set(op, u"shoulderStrength", 2.0f);
         set(op, u"shoulderAngle", 0.5f);
     },
     {0.01f, 0.1f, 0.5f, 1.0f, 2.0f},
     2e-4f},
    // The inverse tables' own resolution.
    {u"ToneCurveOperator", 0x1000,
     [](const OperatorHolder& op) {
         set(op, u"highlights", 0.5f);
         set(op, u"shadows", -0.4f);
     },
     kUnitLevels, 0.01f},
    {u"CurvesOperator", 0x400,
     [](const OperatorHolder& op) {
         // Only red is bent, in two straight pieces: 0.2 maps to 0.3 on the first (slope 1.5) and
         // 0.7 to 0.8 on the second (slope 2/3). Both slopes are positive, so the curve can be
         // inverted.
         ColorCurve curve;
         const Vector2 points[] = {{0, 0}, {0.4f, 0.6f}, {1, 1}};
         curve.curves[CurveChannel::Red] =
             Curve(ArrayView<const Vector2>(points, 3), CurveInterpolation::PiecewiseLinear);
         set(op, u"curveData", curve);
     },
     kUnitLevels, 0.01f},
};

class ReshapingOperators : public EachOperatorClass {};

// A new row in kOperators joins all the TEST_P cases below without further code, with
// operatorRowName supplying the test's name suffix.
INSTANTIATE_TEST_SUITE_P(EachClass, ReshapingOperators, ::testing::ValuesIn(kOperators), operatorRowName);

TEST_P(ReshapingOperators, IsMadeByClassNameWithItsDefaultsAndAFreshId) {
    const OperatorHolder a = create<IColorMappingOperator>(GetParam().className);
    const OperatorHolder b = create<IColorMappingOperator>(GetParam().className);
    // ASSERT stops the test here when creation fails, since the lines below dereference both
    // holders.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(units(a->getClassName()), u"Morvek." + std::u16string(GetParam().className));
    EXPECT_NE(get<int32_t>(a, u"id"), get<int32_t>(b, u"id"));
    EXPECT_TRUE(get<bool>(a, u"enabled"));
    // At its defaults every one of them is the identity on [0, 1].
    a->prepareForApplication(ColorMappingContext());
    // The tolerance of 0.01 is wide enough for operators that go through fits or tables even at
    // their defaults.
    for (float v : {0.0f, 0.25f, 0.75f, 1.0f})
        EXPECT_TRUE(near(a->map(Rgb{v, v, v, 0}, {}), Rgb{v, v, v, 0}, 0.01f)) << v;
}

// The tolerance comes from the row because the inverses differ in kind: some are iterated or read
// from tables, and so cannot come as close as a formula.
TEST_P(ReshapingOperators, UnmapUndoesMapOverAGridOfColours) {
    const OperatorHolder op = made();
    for (const Rgb& color : grid())
        EXPECT_TRUE(near(op->unmap(op->map(color, {}), {}), color, GetParam().roundTripTolerance))
            << text(color);
}

TEST_P(ReshapingOperators, ItsExclusionBitAloneLeavesUnmappingOut) {
    const OperatorHolder op = made();
    const Rgb color{0.3f, 0.6f, 0.2f, 0};
    // The second set is the other bits of a 14-bit mask. For the contrast row, bit 0x40, it is
    // 0x3fbf. Together the two checks show that the operator reacts to its own bit and ignores the
    // rest.
    const Flags<ColorMappingExclude> own(GetParam().bit, 0), others(0x3fffu & ~GetParam().bit, 0);
    EXPECT_TRUE(same(op->unmap(color, own), color));
    EXPECT_FALSE(same(op->unmap(color, others), color));
}

TEST_P(ReshapingOperators, SwitchedOffOrWithTheMasterSwitchOffItIsNeutral) {
    const Rgb color{0.3f, 0.6f, 0.2f, 0};
    ColorMappingContext off;
    off.operatorsEnabled = false;
    // Within rounding: Reinhard's neutral white point 1 still runs its formula.
    OperatorHolder op = made(off);
    EXPECT_TRUE(near(op->map(color, {}), color, 1e-6f));
    EXPECT_TRUE(near(op->unmap(color, {}), color, 1e-6f));
    // The second way to neutral is built by hand, because the enabled flag has to be cleared after
    // the row's configuration and before the preparation that reads it.
    op = create<IColorMappingOperator>(GetParam().className);
    GetParam().configure(op);
    set(op, u"enabled", false);
    op->prepareForApplication(ColorMappingContext());
    EXPECT_TRUE(near(op->map(color, {}), color, 1e-6f));
    EXPECT_TRUE(near(op->unmap(color, {}), color, 1e-6f));
}

TEST_P(ReshapingOperators, APreparationWithUnchangedInputsRebuildsNothing) {
    const OperatorHolder op = made();
    // The counter is not reached through the plain operator interface. Casting to a reference
    // throws if a row names a class outside this family, which fails the test rather than reading
    // a null pointer.
    const auto& reshaping = dynamic_cast<const ReshapingColorMappingOperator&>(*op);
    // The preparation done by made() is the one counted here, so the second one below must leave
    // the count at 1.
    EXPECT_EQ(reshaping.rebuildCount(), 1);
    op->prepareForApplication(ColorMappingContext());
    EXPECT_EQ(reshaping.rebuildCount(), 1);
}

// ---- Single operators

class ReshapingOperatorCases : public StartedLibrary {
protected:
    // T picks the holder's static type: the interface is enough for mapping, while a concrete
    // class gives access to members such as rebuildCount. Just float properties fit the list;
    // flags and curves are set by hand in the tests that need them.
    template <class T>
    EntityHolder<T> prepared(const char16_t* className,
                             std::initializer_list<std::pair<const char16_t*, float>> values) {
        const auto op = create<T>(className);
        for (const auto& [name, value] : values) set(op, name, value);
        op->prepareForApplication(ColorMappingContext());
        return op;
    }
};

// Feeds a grey and reads back red alone, which is enough where the three channels are treated
// alike.
float mapped(const EntityHolder<IColorMappingOperator>& op, float v) {
    return op->map(Rgb{v, v, v, 0}, {}).x;
}
// The empty flags exclude nothing, so the inverse really runs.
float unmapped(const EntityHolder<IColorMappingOperator>& op, float v) {
    return op->unmap(Rgb{v, v, v, 0}, {}).x;
}

TEST_F(ReshapingOperatorCases, ContrastTwoDarkensShadowsBrightensLightsAndKeepsMidGreyAndTheEnds) {
    const auto op = prepared<IColorMappingOperator>(u"ContrastOperator", {{u"contrast", 2.0f}});
    EXPECT_NEAR(mapped(op, 0.05f), 0.044f, 1e-3f);
    EXPECT_NEAR(mapped(op, 0.6f), 0.626f, 1e-3f);
    // 0.2176 is about 0.5^2.2, so it encodes to roughly 0.5, the pivot around which the curve
    // bends.
    EXPECT_NEAR(mapped(op, 0.2176f), 0.2176f, 1e-3f);
    // The ends are compared exactly because lanes at most 1e-6 or at least 0.999999 skip the curve
    // altogether.
    EXPECT_EQ(mapped(op, 0.0f), 0.0f);
    EXPECT_EQ(mapped(op, 1.0f), 1.0f);
    const auto flat = prepared<IColorMappingOperator>(u"ContrastOperator", {{u"contrast", 0.5f}});
    EXPECT_GT(mapped(flat, 0.05f), 0.05f);
    EXPECT_LT(mapped(flat, 0.6f), 0.6f);
    // The first input lies just above the 1e-6 pass-through limit, so it does go through the
    // curve. Flattening uses the inverse logistic, which grows without bound towards its ends,
    // hence the check for finite results.
    EXPECT_TRUE(std::isfinite(mapped(flat, 0.0000011f)) && std::isfinite(mapped(flat, 0.9999f)));
    const auto neutral = prepared<IColorMappingOperator>(u"ContrastOperator", {});
    // Even at neutral contrast the operator raises negative channels to 0, while values above 1
    // stay as they are.
    EXPECT_TRUE(same(neutral->map(Rgb{-0.5f, 0.3f, 2, 0}, {}), Rgb{0, 0.3f, 2, 0}));
}

// The colour-correct map prints its contrast fits with more digits; they are the same floats,
// but for the decoding's cubic denominator term, whose eight printed digits round one float
// lower: the nine-digit value is the one used.
TEST(ContrastCurve, TheLongerPrintedConstantsRoundToTheSameFloats) {
    const std::pair<float, double> constants[] = {
        {0.008176822f, 0.00817682222}, {1.7777296f, 1.77772963},      {17.444134f, 17.4441338},
        {13.855738f, 13.8557377},      {0.009335504f, 0.00933550391}, {1.7220032f, 1.72200322},
        {11.960345f, 11.9603453},      {3.9500558f, 3.95005584},      {0.8757956f, 0.875795603},
        {0.18229988f, 0.182299882},    {0.51218796f, 0.512187958},    {0.6340534f, 0.634053409},
        {3.8048322f, 3.80483222},      {1.2790123f, 1.27901232},      {3.6338649f, 3.63386488},
        {-0.52414358f, -0.524143577},  {0.104376644f, 0.104376644},   {0.14250813f, 0.142508134},
    };
    for (const auto& [short_, long_] : constants) EXPECT_EQ(short_, float(long_)) << long_;
    // Floats near 0.104 are about 7.5e-9 apart, so dropping the ninth digit is enough to land on
    // the neighbouring value.
    EXPECT_NE(0.10437664f, float(0.104376644));
    const Float4 e = ContrastCurve::encode(Float4{0, 0.18f, 1, 0.5f});
    EXPECT_NEAR(e.x, 0.0f, 1e-3f);
    EXPECT_NEAR(e.y, 0.459f, 1e-3f);
    EXPECT_NEAR(e.z, 1.0f, 1e-3f);
}

TEST_F(ReshapingOperatorCases, ReinhardMapsItsWhitePointToOneAndBack) {
    const auto op = prepared<IColorMappingOperator>(u"ReinhardOperator", {{u"highlightCompression", 2.0f}});
    // With white point w the curve is x(1 + x/w²)/(1 + x). For w = 2, input 4 gives 4·2/5 = 1.6
    // and input 2 gives 2·1.5/3 = 1.
    EXPECT_FLOAT_EQ(mapped(op, 4.0f), 1.6f);
    EXPECT_FLOAT_EQ(mapped(op, 2.0f), 1.0f);
    EXPECT_NEAR(unmapped(op, 1.6f), 4.0f, 1e-5f);
    const auto identity =
        prepared<IColorMappingOperator>(u"ReinhardOperator", {{u"highlightCompression", 1.0f}});
    // With w = 1 the factors 1 + x cancel, leaving x up to rounding, so the comparison allows a
    // few float steps.
    for (float v : {0.0f, 0.5f, 7.0f}) EXPECT_FLOAT_EQ(mapped(identity, v), v);
}

TEST_F(ReshapingOperatorCases, FilmicWithoutStrengthsIsTheIdentityAndFullCompressionFoldsBack) {
    const auto none = prepared<IColorMappingOperator>(u"FilmicOperator", {});
    for (float v : {0.0f, 0.3f, 5.0f}) {
        EXPECT_EQ(mapped(none, v), v);
        EXPECT_EQ(unmapped(none, v), v);
    }
    // At full compression two inputs can share one output, so unmap may return a different input
    // from the one mapped. The checks below fix which one comes back.
    const auto full = prepared<IColorMappingOperator>(u"FilmicOperator", {{u"highlightCompression", 1.0f}});
    // Not monotonic near 1: another input with the same image.
    EXPECT_NEAR(unmapped(full, mapped(full, 1.0f)), 0.9103f, 1e-3f);
    // No convergence: the middle of the bracket, which the relative stop accepts.
    EXPECT_NEAR(unmapped(full, mapped(full, 20.0f)), 5e6f, 1e5f);
    // A colour with a channel at or below 0 is not searched.
    EXPECT_TRUE(same(full->unmap(Rgb{0.5f, 0, 0.2f, 0}, {}), Rgb{0.5f, 0, 0.2f, 0}));
}

TEST_F(ReshapingOperatorCases, AdvancedFilmicSwitchedOffIsTheIdentityThoughItsCurveIsBuilt) {
    const auto op = create<AdvancedFilmicOperator>(u"AdvancedFilmicOperator");
    set(op, u"shoulderStrength", 2.0f);
    set(op, u"enabled", false);
    op->prepareForApplication(ColorMappingContext());
    EXPECT_GT(op->curve().whitePoint, 3.0f);
    EXPECT_EQ(mapped(op, 2.0f), 2.0f);
    EXPECT_EQ(unmapped(op, 0.5f), 0.5f);
}

TEST_F(ReshapingOperatorCases, AChangeWithinOneTenThousandthRebuildsNothing) {
    const auto op = prepared<ContrastOperator>(u"ContrastOperator", {{u"contrast", 2.0f}});
    const float before = mapped(op, 0.3f);
    set(op, u"contrast", 2.00005f);
    // 2.00005 is 5e-5 away from the prepared 2, inside the limit of 1e-4, so the old constants
    // stay and the result is equal to the last bit. The later 2.001 is 1e-3 away and rebuilds.
    op->prepareForApplication(ColorMappingContext());
    EXPECT_EQ(op->rebuildCount(), 1);
    EXPECT_EQ(mapped(op, 0.3f), before);
    set(op, u"contrast", 2.001f);
    op->prepareForApplication(ColorMappingContext());
    EXPECT_EQ(op->rebuildCount(), 2);
}

TEST_F(ReshapingOperatorCases, AToneCurveSwitchedOffAndOnAgainRebuildsOnceAndMapsAsBefore) {
    const auto op = prepared<ToneCurveOperator>(u"ToneCurveOperator", {{u"highlights", 0.7f}});
    const float before = mapped(op, 0.9f);
    EXPECT_EQ(op->rebuildCount(), 1);
    set(op, u"enabled", false);
    op->prepareForApplication(ColorMappingContext());
    EXPECT_EQ(mapped(op, 0.9f), 0.9f);
    set(op, u"enabled", true);
    op->prepareForApplication(ColorMappingContext());
    // One build came from the first preparation, so switching off and on again may add just one
    // more. The result must then match exactly, not merely closely.
    EXPECT_EQ(op->rebuildCount(), 2);
    EXPECT_EQ(mapped(op, 0.9f), before);
}

TEST_F(ReshapingOperatorCases, SwitchingOneCurveOffRebuildsTheCurvesAndTheirInverse) {
    const auto op = create<CurvesOperator>(u"CurvesOperator");
    ColorCurve curve;
    const Vector2 points[] = {{0, 0}, {0.5f, 0.8f}, {1, 1}};
    curve.curves[CurveChannel::Red] =
        Curve(ArrayView<const Vector2>(points, 3), CurveInterpolation::PiecewiseLinear);
    set(op, u"curveData", curve);
    op->prepareForApplication(ColorMappingContext());
    // 0.5 is a control point of the red curve, so the expected 0.8 can be read straight from the
    // list above.
    EXPECT_NEAR(op->map(Rgb{0.5f, 0.5f, 0.5f, 0}, {}).x, 0.8f, 1e-5f);
    // The same curves with the red switch off.
    curve.enabledCurves[CurveChannel::Red] = false;
    set(op, u"curveData", curve);
    op->prepareForApplication(ColorMappingContext());
    EXPECT_EQ(op->rebuildCount(), 2);
    EXPECT_NEAR(op->map(Rgb{0.5f, 0.5f, 0.5f, 0}, {}).x, 0.5f, 1e-6f);
    // The inverse must follow the switch too: a stale one would take red 0.5 back to about 0.31 on
    // the old curve's first piece, far outside the tolerance.
    EXPECT_NEAR(op->unmap(Rgb{0.5f, 0.5f, 0.5f, 0}, {}).x, 0.5f, 0.01f);
    // A new gamma rebuilds; one within 1e-4 does not.
    ColorMappingContext context;
    context.gamma = 2.20005f;
    op->prepareForApplication(context);
    // The count holds because 2.20005 is within 1e-4 of the default context's gamma, with which
    // the curves were last built.
    EXPECT_EQ(op->rebuildCount(), 2);
    context.gamma = 1.8f;
    op->prepareForApplication(context);
    EXPECT_EQ(op->rebuildCount(), 3);
}

TEST_F(ReshapingOperatorCases, TheCurvesWorkOnGammaEncodedValues) {
    const auto op = create<CurvesOperator>(u"CurvesOperator");
    // Input and output space must both be gamma: the operator bends encoded values and hands them
    // on still encoded.
    EXPECT_EQ(op->inputSpace(), ColorMappingSpace::Gamma);
    EXPECT_EQ(op->getOutputSpace(), ColorMappingSpace::Gamma);
    EXPECT_EQ(op->category(), ColorMappingCategory::CurveControl);
    EXPECT_EQ(create<ReinhardOperator>(u"ReinhardOperator")->category(),
              ColorMappingCategory::HighlightControl);
    EXPECT_EQ(create<ContrastOperator>(u"ContrastOperator")->category(), ColorMappingCategory::Basic);
}

}  // namespace contrast_operators_test
