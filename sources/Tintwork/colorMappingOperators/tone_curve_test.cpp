/*
 * Checks the tone curve and the colour curves in both directions. Table sampling comes first, then
 * the disabled state, then single bands of the tone curve with their round trips, and last the
 * colour curves with their inverse and reset. Round trips are compared within 0.01, because
 * unmapping reads a sampled table, while disabled curves have to return exactly what they were
 * given.
 */
#include "sources/Tintwork/colorMappingOperators/tone_curve.h"

#include <gtest/gtest.h>

#include <bit>

#include "sources/Tintwork/colorMappingOperators/color_curves.h"
#include "sources/Tintwork/colorMappingOperators/color_mapping_test.h"

namespace tone_curve_test {

using namespace color_mapping_testing;

Rgb grey(float v) { return Rgb{v, v, v, 0}; }

// The inverse tables build on the scheduler.
class ToneCurveBuild : public StartedLibrary {};
class CurvesBuild : public StartedLibrary {};

TEST(CurveTables, SampleGreysInStepsOfOneNinetyNinthEndingAtExactlyOne) {
    // The bit pattern is compared because the product below depends on the exact float: a
    // neighbouring value could leave the last entry beside 1.
    EXPECT_EQ(std::bit_cast<uint32_t>(kCurveTableStep), 0x3C257EB5u);
    EXPECT_EQ(std::bit_cast<uint32_t>(0.0001f), 0x38D1B717u);
    EXPECT_EQ(99 * kCurveTableStep, 1.0f);
    const Lut1D t = sampleCurveTable([](const Rgb& c) { return c; });
    EXPECT_EQ(t.entries.size(), 100);
    EXPECT_EQ(t.entries[99].x, 1.0f);
}

TEST_F(ToneCurveBuild, DisabledMapsAndUnmapsEveryValueUnchanged) {
    ToneCurve curve;
    // A negative channel and one above 1 show that the disabled path does not clamp.
    for (const Rgb& c : {Rgb{-1, 0.5f, 3, 0}, grey(0.2f)}) {
        EXPECT_TRUE(same(curve.map(c), c));
        EXPECT_TRUE(same(curve.unmap(c), c));
    }
    // Enabling first leaves bent curves and an inverse table behind, so the second call shows that
    // the flag alone bypasses them.
    curve.initialize({true, 1, 1, 1, 1});
    curve.initialize({false, 1, 1, 1, 1});
    EXPECT_TRUE(same(curve.map(grey(0.3f)), grey(0.3f)));
    EXPECT_TRUE(same(curve.unmap(grey(0.3f)), grey(0.3f)));
}

// One band moved: where it is looked at, and which way the curve goes there.
struct BandRow {
    const char* name;
    ToneCurve::ParamsUser params;
    float at;
    int direction;  // +1 raised, -1 lowered, 0 about unchanged
};
class ToneCurveBands : public StartedLibrary, public ::testing::WithParamInterface<BandRow> {};

// Each raised or lowered band is probed away from 0 and 1, since the curves are pinned at both
// ends and no band could move those points.
INSTANTIATE_TEST_SUITE_P(Bands, ToneCurveBands,
                         ::testing::Values(BandRow{"AllZeroAtMiddle", {true, 0, 0, 0, 0}, 0.5f, 0},
                                           BandRow{"AllZeroAtBlack", {true, 0, 0, 0, 0}, 0.0f, 0},
                                           BandRow{"HighlightsUp", {true, 1, 0, 0, 0}, 0.9f, 1},
                                           BandRow{"HighlightsDown", {true, -1, 0, 0, 0}, 0.9f, -1},
                                           BandRow{"ShadowsUp", {true, 0, 0, 0, 1}, 0.1f, 1},
                                           BandRow{"LightsUp", {true, 0, 1, 0, 0}, 0.7f, 1},
                                           BandRow{"DarksDown", {true, 0, 0, -1, 0}, 0.3f, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ToneCurveBands, MovesItsBandAndUnmappingUndoesIt) {
    ToneCurve curve;
    curve.initialize(GetParam().params);
    const float x = GetParam().at, y = curve.map(grey(x)).x;
    if (GetParam().direction == 0) EXPECT_NEAR(y, x, 0.01f);
    // The margin of 0.005 keeps rounding from passing as a moved band.
    if (GetParam().direction > 0) EXPECT_GT(y, x + 0.005f);
    if (GetParam().direction < 0) EXPECT_LT(y, x - 0.005f);
    if (x == 0.0f) EXPECT_NEAR(y, 0.0f, 1e-6f);
    // Half way to the extreme, where the curve is steep enough everywhere to be undone.
    ToneCurve::ParamsUser half = GetParam().params;
    // At full weight a band's end handle can be flat: highlights of 1 gives a rise of 0, so nearby
    // inputs almost share an output. Halved to 0.5, the weight is 0.75 and the handle runs 0.275
    // and rises 0.125, which can be inverted.
    for (float* v : {&half.highlights, &half.lights, &half.darks, &half.shadows}) *v *= 0.5f;
    curve.initialize(half);
    for (float v : {0.05f, 0.2f, 0.5f, 0.8f, 0.95f}) {
        const Rgb back = curve.unmap(curve.map(grey(v)));
        EXPECT_TRUE(near(back, grey(v), 0.01f)) << v;
    }
}

TEST_F(CurvesBuild, DisabledCurvesMapAndUnmapUnchanged) {
    Curves curves;
    const Rgb c{0.2f, 1.5f, -0.5f, 0};
    EXPECT_TRUE(same(curves.map(c), c));
    EXPECT_TRUE(same(curves.unmap(c), c));
    curves.initialize(false, ColorCurve(), 2.2f, Curves::InitializeFlag::SingleThreaded);
    EXPECT_TRUE(same(curves.map(c), c));
    EXPECT_TRUE(same(curves.unmap(c), c));
}

TEST_F(CurvesBuild, IdentityCurvesUnmapWithinOneHundredthAndContinueLinearlyAboveOne) {
    // Both ways of building the inverse must meet the same tolerances.
    for (auto flag : {Curves::InitializeFlag::SingleThreaded, Curves::InitializeFlag::Parallel}) {
        Curves curves;
        curves.initialize(true, ColorCurve(), 2.2f, flag);
        for (float v = 0; v <= 1.0f; v += 0.05f)
            EXPECT_TRUE(near(curves.unmap(grey(v)), grey(v), 0.01f)) << v;
        // The inverse's slope over its last 0.2, five times per unit.
        const float at1 = curves.unmap(grey(1)).x, at08 = curves.unmap(grey(0.8f)).x;
        // With at1 near 1 and at08 near 0.8 the slope is 5 * 0.2 = 1, so an input of 2 comes back
        // as about 2.
        EXPECT_NEAR(curves.unmap(grey(2)).x, at1 + 5 * (at1 - at08), 1e-5f);
        EXPECT_NEAR(curves.unmap(grey(2)).x, 2.0f, 0.05f);
    }
}

TEST_F(CurvesBuild, ABentCurveIsUndoneAndResetKeepsTheRest) {
    ColorCurve bent;
    const Vector2 points[] = {{0, 0}, {0.5f, 0.7f}, {1, 1}};
    bent.curves[CurveChannel::All] =
        Curve(ArrayView<const Vector2>(points, 3), CurveInterpolation::PiecewiseLinear);
    Curves curves;
    curves.initialize(true, bent, 2.2f, Curves::InitializeFlag::Parallel);
    // The grey 0.5 falls on the middle point of the bent curve, so the expected 0.7 needs no
    // interpolation.
    EXPECT_NEAR(curves.map(grey(0.5f)).x, 0.7f, 1e-5f);
    for (float v : {0.1f, 0.4f, 0.6f, 0.9f})
        EXPECT_TRUE(near(curves.unmap(curves.map(grey(v))), grey(v), 0.01f));
    // After reset the two directions no longer match: map is the identity again, while unmap still
    // takes 0.7 back to 0.5.
    curves.reset();
    EXPECT_TRUE(curves.enabled());
    EXPECT_NEAR(curves.map(grey(0.5f)).x, 0.5f, 1e-6f);
    // The inverse of the bent curve is still in use.
    EXPECT_NEAR(curves.unmap(grey(0.7f)).x, 0.5f, 0.01f);
}

}  // namespace tone_curve_test
