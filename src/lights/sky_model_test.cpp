/*
 * Checks the sky from its parts up to the whole, on the synthetic tables, whose values can be
 * worked out by hand. The PRG tests drive PrgSkyModel directly through prgAt; the sun and sky
 * tests build a complete SkyModel from paramsFor and skyFor and read its fields or ask it for
 * radiances. Exact comparisons are used where two inputs must lead to the same calculation,
 * tolerances where floats are rounded or curves approximated. The colour correction tests at the
 * end need no sky at all.
 */
#include "src/lights/sky_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "src/lights/prg_sky_model.h"
#include "src/lights/sky_color_correction.h"
#include "src/lights/sky_data_test.h"
#include "src/lights/sky_math.h"
#include "src/lights/sun_color.h"
#include "src/textures/math_constants_test.h"

namespace nebx {
namespace {

using testing::kPi;
using testing::syntheticSkyTables;

// A unit vector with z up and the azimuth counted from x toward y, matching the default upVector.
kxmath::float3 atElevation(float elevation, float azimuth = 0.0f) {
    return {std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth),
            std::sin(elevation)};
}

// Everything else keeps its default: turbidity 3, intensity 1, a blend of 0.1 and colour space 1.
// The scale of 0.001 brings luminances of thousands down to ordinary numbers, which the absolute
// tolerances below count on.
SkyModelParams paramsFor(int32_t model, float sunElevation) {
    SkyModelParams p;
    p.skyModel = model;
    p.sunDirection = atElevation(sunElevation);
    p.photometricScale = 0.001f;
    return p;
}

// The model keeps a reference to data, so tables that a test makes itself must be declared before
// the sky and live as long.
std::unique_ptr<SkyModel> skyFor(const SkyModelParams& p, const SkyData& data = syntheticSkyTables()) {
    auto sky = std::make_unique<SkyModel>(data);
    sky->setup(p);
    return sky;
}

// The tolerance is absolute, so callers comparing bright colours multiply it by a channel or mean
// of the expected value.
void expectColour(const SkyColor& a, const SkyColor& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.r, b.r, tolerance) << what;
    EXPECT_NEAR(a.g, b.g, tolerance) << what;
    EXPECT_NEAR(a.b, b.b, tolerance) << what;
}
// Exact equality, for results that must come from the same path with the same numbers.
void expectSame(const SkyColor& a, const SkyColor& b, const char* what) {
    EXPECT_EQ(a.r, b.r) << what;
    EXPECT_EQ(a.g, b.g) << what;
    EXPECT_EQ(a.b, b.b) << what;
}

// ---- PRG clear sky

PrgSkyModel prgAt(float elevation, const float albedo[3]) {
    // The same order as in SkyModel::setup: tables, direction, the adjustment below the horizon,
    // then setup with the elevation the caller gave.
    PrgSkyModel prg;
    prg.setData(syntheticSkyTables().prg.get(), syntheticSkyTables().prgSunRadiance.data());
    prg.sunDirection = atElevation(elevation);
    prg.adjustSunBelowHorizon(elevation, {0, 0, 1});
    prg.setup(albedo, elevation);
    return prg;
}

// The index names the table elevation at or below the sun and the fraction how far it is toward
// the next. Elevations outside the table stick to its ends, 0 and 23, with a fraction of 0.
TEST(PrgSkyModel, ElevationIndexAndFractionAtTheEdges) {
    struct Case {
        float elevation;
        int32_t index;
        float fraction;
    };
    const float mid = 0.5f * (PRG_ELEVATIONS[10] + PRG_ELEVATIONS[11]);
    // An elevation within 5e-7 of a table entry counts as that entry: just below entry 9 the
    // result is index 9 with fraction 0, not index 8 with a fraction near 1. Halfway from
    // -0.000175 to 0 is index 2 with 0.5.
    const Case cases[] = {
        {-0.3f, 0, 0.0f},        {-0.049742f, 0, 0.0f},        {1.6f, 23, 0.0f}, {1.570796f, 23, 0.0f},
        {0.0f + 5e-7f, 3, 0.0f}, {0.258134f - 5e-7f, 9, 0.0f}, {mid, 10, 0.5f},  {-0.000175f * 0.5f, 2, 0.5f},
    };
    const float albedo[3] = {0, 0, 0};
    for (const Case& c : cases) {
        const PrgSkyModel prg = prgAt(c.elevation, albedo);
        EXPECT_EQ(prg.elevationIndex, c.index) << c.elevation;
        EXPECT_NEAR(prg.channels[1].elevationFraction, c.fraction, 1e-3f) << c.elevation;
        // Entry 3 is elevation 0, so from there on the sun counts as up.
        EXPECT_EQ(prg.sunAboveHorizon != 0, c.index >= 3) << c.elevation;
    }
}

TEST(PrgSkyModel, AlbedoLevelsAndTheirFraction) {
    const PrgBlock& block = *syntheticSkyTables().prg;
    // Recovers the albedo level from where a view points. Segments are laid out by channel, then
    // albedo, then elevation, so after taking off the channel's start the integer division drops
    // the elevation and leaves 0 or 1.
    auto level = [&](const PrgSkyModel::BlockView& v, int channel) {
        return int((v.gamma - block.segments.data() - channel * PrgBlock::kChannelSegments) /
                   (PrgBlock::kElevations * PrgBlock::kBlockSegments));
    };
    const float one[3] = {1, 1, 1}, zero[3] = {0, 0, 0}, quarter[3] = {0.25f, 0.25f, 0.25f};
    const PrgSkyModel a1 = prgAt(0.5f, one), a0 = prgAt(0.5f, zero), aq = prgAt(0.5f, quarter);
    EXPECT_EQ(a1.channels[2].albedoFraction, 0.0f);
    // At an albedo of 1 there is no higher level to blend with, so both views use level 1 and the
    // fraction is 0.
    EXPECT_EQ(level(a1.channels[2].views[0], 2), 1);
    EXPECT_EQ(level(a1.channels[2].views[2], 2), 1);
    EXPECT_EQ(a0.channels[0].albedoFraction, 0.0f);
    EXPECT_EQ(level(a0.channels[0].views[0], 0), 0);
    EXPECT_FLOAT_EQ(aq.channels[0].albedoFraction, 0.25f);
    // Within a block the alpha segments follow the first rank's gamma segments, and the zero
    // segments follow both curves of every rank.
    EXPECT_EQ(a0.channels[0].views[0].alpha - a0.channels[0].views[0].gamma, 274);
    EXPECT_EQ(a0.channels[0].views[0].zero - a0.channels[0].views[0].gamma, 4780);
}

// The synthetic sky is zero(ζ) alpha(α) gamma(γ) times its channel and elevation factor.
float syntheticValue(int channel, float fe, int e, float alpha, float gamma, float zenith) {
    // Linear between elevation e and the next at albedo level 0. At the last entry, 23, the upper
    // neighbour is the entry itself.
    const float f = (1 - fe) * testing::syntheticPrgFactor(channel, 0, e) +
                    fe * testing::syntheticPrgFactor(channel, 0, std::min(e + 1, 23));
    return testing::syntheticPrgZero(zenith) * testing::syntheticPrgAlpha(alpha) *
           testing::syntheticPrgGamma(gamma) * f;
}

TEST(PrgSkyModel, AlphaIsTheViewZenithWithTheSunUpAndFromTheShadowAxisBelow) {
    const float albedo[3] = {0, 0, 0};
    // In about the sun's vertical plane, where the shadow axis tilts the most.
    const kxmath::float3 v = normalizeSafe(kxmath::float3{0.8f, 0.1f, 0.6f});
    const float zenith = std::acos(v.z);
    // 0.6 has the sun up; -0.045 lies between the lowest elevation handled, -0.049742, and the
    // horizon, so the shadow axis is in use without the sun being raised.
    for (float elevation : {0.6f, -0.045f}) {
        const PrgSkyModel prg = prgAt(elevation, albedo);
        float out[3];
        prg.getRadiance(zenith, v, out);
        const float gamma = std::acos(dot(v, prg.sunDirection));
        const float alpha = prg.sunAboveHorizon ? zenith : std::acos(dot(v, prg.shadowAxis));
        if (!prg.sunAboveHorizon) {
            // Makes sure the two candidate angles really differ here; if they were nearly equal, a
            // model using the wrong one would pass as well.
            EXPECT_GT(std::fabs(alpha - zenith), 0.04f);
        }
        // The relative tolerance leaves room for the straight segments that stand in for the
        // curved synthetic functions.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[c],
                        syntheticValue(c, prg.channels[c].elevationFraction, prg.elevationIndex, alpha, gamma,
                                       zenith),
                        2e-3f * out[c])
                << "channel " << c << " at elevation " << elevation;
    }
}

// The raised sun keeps its azimuth of 0.7, and the axis is perpendicular to the raised direction,
// not the given one. An axis made from the sun at -0.2 would have an up component of cos(0.2) =
// 0.980 and miss the 0.99 limit; from -0.049742 it is 0.9988.
TEST(PrgSkyModel, ASunDeepBelowTheHorizonIsRaisedBeforeTheShadowAxis) {
    PrgSkyModel prg;
    const kxmath::float3 up{0, 0, 1};
    prg.sunDirection = atElevation(-0.2f, 0.7f);
    prg.adjustSunBelowHorizon(-0.2f, up);
    EXPECT_NEAR(std::asin(dot(prg.sunDirection, up)), -0.049742f, 1e-5f);
    EXPECT_NEAR(std::atan2(prg.sunDirection.y, prg.sunDirection.x), 0.7f, 1e-5f);
    EXPECT_NEAR(dot(prg.shadowAxis, prg.sunDirection), 0.0f, 1e-5f);
    EXPECT_GT(dot(prg.shadowAxis, up), 0.99f);
    // The same object again with the sun up: the axis left from the first call must be cleared,
    // and the sun must stay where it was put.
    prg.sunDirection = atElevation(0.3f);
    prg.adjustSunBelowHorizon(0.3f, up);
    EXPECT_EQ(prg.shadowAxis.x, 0.0f);
    EXPECT_EQ(prg.shadowAxis.z, 0.0f);
    EXPECT_NEAR(prg.sunDirection.z, std::sin(0.3f), 1e-6f);
}

// The range is half open: 320 nm gives light and 319.9 does not, 759.9 does and 760 does not. The
// return value is the number of wavelengths asked for.
TEST(PrgSkyModel, TheSunSpectrumIsZeroOutsideItsBandsAndBelowTheHorizon) {
    const float albedo[3] = {0, 0, 0};
    const PrgSkyModel prg = prgAt(0.5f, albedo);
    const float wavelengths[6] = {310.0f, 319.9f, 320.0f, 550.0f, 759.9f, 760.0f};
    float out[6];
    EXPECT_EQ(prg.getSunSpectrum(0.8f, wavelengths, out, 6), 6);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_GT(out[2], 0.0f);
    EXPECT_GT(out[3], 0.0f);
    EXPECT_GT(out[4], 0.0f);
    EXPECT_EQ(out[5], 0.0f);
    // Blue light is dimmed more over the longer path of a low sun.
    float low[6];
    // Compares how much of each wavelength is left at a zenith angle of 1.5 against 0.8. The
    // synthetic transmittance falls with distance most in the first band and not at all in the
    // last, so the share at 320 nm must be the smaller.
    prg.getSunSpectrum(1.5f, wavelengths, low, 6);
    EXPECT_LT(low[2] / out[2], low[4] / out[4]);
    // At a zenith angle of pi / 2 and beyond there is no sunlight at any wavelength.
    prg.getSunSpectrum(1.5707964f, wavelengths, out, 6);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    prg.getSunSpectrum(2.0f, wavelengths, out, 6);
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(PrgSkyModel, ANegativeReconstructionCountsAsZero) {
    PrgBlock block = testing::syntheticPrgBlock();
    // Gamma times alpha stays positive when both are negated, but the negated zero curve makes the
    // whole product negative.
    for (PrgSegment& s : block.segments) s = {-s.slope, -s.intercept};  // every block negative
    PrgSkyModel prg;
    prg.setData(&block, nullptr);
    prg.sunDirection = atElevation(0.5f);
    const float albedo[3] = {0.5f, 0.5f, 0.5f};
    prg.setup(albedo, 0.5f);
    // Starts at 1, so an output that was never written would fail the test.
    float out[3] = {1, 1, 1};
    // The zenith angle and the direction are passed separately and must agree: a zenith angle of
    // 0.7 is an elevation of pi / 2 - 0.7.
    prg.getRadiance(0.7f, atElevation(kPi / 2 - 0.7f), out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
}

// ---- The sun's colour

TEST(SunColor, XyzToRgbKeepsTheLuminanceAsTheChannelMean) {
    // Too dark to divide by its mean, so the colour comes back without conversion.
    const SkyColor tiny{1e-7f, 2e-7f, 3e-7f};
    expectSame(xyzToRgbWithLuminance(tiny, 1), tiny, "below 1e-6");
    for (int32_t space = 0; space < 3; ++space) {
        // Y is 0.5, and the channel mean must equal it in each of the three colour spaces.
        const SkyColor rgb = xyzToRgbWithLuminance({0.3f, 0.5f, 0.2f}, space);
        EXPECT_NEAR(mean(rgb), 0.5f, 1e-5f) << space;
    }
}

TEST(SunColor, ASizeOfZeroGivesNoRadianceButADiscTerm) {
    SkyModelParams p = paramsFor(0, 0.8f);
    // A disc of no size has no radiance, yet its disc term must survive, since the ground's
    // irradiance takes the sun from there. The cosine of the half angle is then exactly 1.
    p.sizeMultiplier = 0;
    const auto sky = skyFor(p);
    EXPECT_EQ(sky->sunRadiance.r, 0.0f);
    EXPECT_EQ(sky->sunRadiance.g, 0.0f);
    EXPECT_EQ(sky->sunRadiance.b, 0.0f);
    EXPECT_GT(sky->discTerm.g, 0.0f);
    EXPECT_EQ(sky->cosAlpha, 1.0);
    p.sizeMultiplier = 1;
    EXPECT_GT(skyFor(p)->sunRadiance.g, 1000.0f * skyFor(p)->discTerm.g);
}

// Zenith angles past 1.5692255, just short of pi / 2, are taken as that one, so the results are
// bitwise equal and still above 0. One sky set up for model 0 serves kind 4 too, because setup
// fills in the PRG state for every model.
TEST(SunColor, ZenithAnglesFromHalfPiOnAreTheLowestSun) {
    const auto sky = skyFor(paramsFor(0, 0.8f));
    for (int32_t kind : {0, 4}) {
        const SkyColor a = computeSunColor(*sky, 1.5692255f, 3, 0.35f, 695000.0, 2, nullptr, kind, 1);
        expectSame(computeSunColor(*sky, 1.5707964f, 3, 0.35f, 695000.0, 2, nullptr, kind, 1), a, "pi / 2");
        expectSame(computeSunColor(*sky, 2.5f, 3, 0.35f, 695000.0, 2, nullptr, kind, 1), a, "2.5");
        EXPECT_GT(a.r, 0.0f) << kind;
    }
}

// Doubling the solar spectrum shows which combinations renormalise it: there the doubling cancels
// and the ratio is 1, elsewhere it comes through as 2. Colour space 1 does so for kind 0, and kind
// 3 does so in spaces 0 and 2 as well.
TEST(SunColor, SrgbAndTheHosekSkyRenormaliseTheSolarSpectrum) {
    std::unique_ptr<SkyData> bright = testing::syntheticSkyData();
    for (SolarSpectrumRow& r : bright->solarSpectrum) r.value *= 2;
    const auto normal = skyFor(paramsFor(0, 0.8f)), doubled = skyFor(paramsFor(0, 0.8f), *bright);
    struct Case {
        int32_t kind, space;
        float ratio;
    };
    for (const Case& c :
         {Case{0, 1, 1.0f}, Case{3, 0, 1.0f}, Case{3, 2, 1.0f}, Case{0, 0, 2.0f}, Case{1, 2, 2.0f}}) {
        const SkyColor a = computeSunColor(*normal, 0.6f, 3, 0.35f, 695000.0, 2, nullptr, c.kind, c.space);
        const SkyColor b = computeSunColor(*doubled, 0.6f, 3, 0.35f, 695000.0, 2, nullptr, c.kind, c.space);
        EXPECT_NEAR(b.g / a.g, c.ratio, 1e-4f) << "kind " << c.kind << ", space " << c.space;
    }
    // Renormalised, no 683: the disc term's luminance is far below the unscaled one's.
    SkyColor renormalised, plain;
    computeSunColor(*normal, 0.0f, 3, 0.35f, 695000.0, 2, &renormalised, 0, 1);
    computeSunColor(*normal, 0.0f, 3, 0.35f, 695000.0, 2, &plain, 0, 0);
    EXPECT_GT(mean(renormalised), 1000.0f);
    EXPECT_GT(mean(plain), 10.0f);
}

// ---- The sky model

TEST(SkyModelFade, TheSunFadesOverAQuarterRadianBelowTheLowestElevation) {
    struct Case {
        int32_t model;
        float elevation, fade;
    };
    // The PRG rows are the others moved down by 0.049742: -0.174742 is 0.125 below its lowest
    // elevation, half of the 0.25 rad fade.
    const Case cases[] = {
        {0, 0.0f, 1.0f},       {0, -0.125f, 0.5f},    {0, -0.25f, 0.0f},     {3, -0.3f, 0.0f},
        {4, -0.049742f, 1.0f}, {4, -0.174742f, 0.5f}, {4, -0.299742f, 0.0f}, {4, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        const auto sky = skyFor(paramsFor(c.model, c.elevation));
        EXPECT_NEAR(sky->fade, c.fade, 1e-4f) << c.model << " at " << c.elevation;
        // A fade of 0 must give exact black. The sky is asked without the ground flag, so the
        // blend cannot bring in the ground.
        if (c.fade == 0.0f) {
            expectSame(sky->sunRadiance, {}, "faded sun");
            expectSame(sky->getRadiance(atElevation(0.7f), 1), {}, "faded sky");
        }
    }
}

TEST(SkyModelGround, ModelsZeroToThreeShowTheGroundFromCosineOneThousandthDown) {
    for (int32_t model = 0; model < 4; ++model) {
        const auto sky = skyFor(paramsFor(model, 0.5f));
        EXPECT_GT(sky->groundColor.g, 0.0f) << model;
        // 0.001 itself already belongs to the ground, because the comparison in getRadiance
        // includes it. Flags of 3 contain the kSkyWithGround bit; flags of 1 do not.
        for (float e : {0.001f, 0.0f, -0.4f, -1.0f})
            expectSame(sky->getRadiance({std::sqrt(1 - e * e), 0, e}, 3), sky->groundColor, "ground");
        const SkyColor above = sky->getRadiance(atElevation(0.3f), 3);
        EXPECT_NE(above.g, sky->groundColor.g) << model;
    }
}

TEST(SkyModelGround, ThePrgSkyBlendsIntoTheGroundAcrossTheBlendBand) {
    const auto sky = skyFor(paramsFor(4, 0.5f));
    const float blend = sky->params.blendValue;
    // With y fixed at 0.2, x takes up the remaining 1 - e² - 0.04.
    auto at = [&](float e, uint32_t flags) {
        // Unit already: the cosine to the up vector is e exactly.
        return sky->getRadiance({std::sqrt(1 - e * e - 0.04f), 0.2f, e}, flags);
    };
    // The lower end of the band belongs to the ground, so it must be groundColor exactly and not
    // merely a blend close to it.
    expectSame(at(-blend, 3), sky->groundColor, "at -blend");
    expectSame(at(-0.5f, 3), sky->groundColor, "below");
    // At the horizon, half way (F(0.5) = 0.5) between the ground and the sky there.
    const SkyColor sky0 = at(0.0f, 1), mixed = at(0.0f, 3);
    expectColour(mixed,
                 {0.5f * (sky0.r + sky->groundColor.r), 0.5f * (sky0.g + sky->groundColor.g),
                  0.5f * (sky0.b + sky->groundColor.b)},
                 1e-5f, "horizon");
    // Smooth: no jump just inside the band.
    const SkyColor inside = at(-blend + 1e-4f, 3);
    expectColour(inside, sky->groundColor, 1e-3f * sky->groundColor.g + 1e-6f, "band's lower edge");
    // With a blend of 0.1 this view has a cosine of 0.11, where the ground flag no longer makes a
    // difference.
    expectSame(at(blend + 0.01f, 3), at(blend + 0.01f, 1), "above the band");
}

TEST(SkyModelGround, WithoutTheGroundFlagTheSkyBelowIsTheSkyAtOneThousandth) {
    // The overcast sky does not depend on the sun's direction.
    const auto sky = skyFor(paramsFor(2, 0.5f));
    // The reference view sits right at the clamp; lower views must reuse its cosine of 0.001
    // instead of dividing by 0 or a negative number.
    const SkyColor at = sky->getRadiance(normalizeSafe(kxmath::float3{std::sqrt(1 - 1e-6f), 0, 0.001f}), 1);
    expectColour(sky->getRadiance(normalizeSafe(kxmath::float3{0.6f, 0, -0.8f}), 1), at, 1e-5f * at.g,
                 "below");
    expectColour(sky->getRadiance({0, 1, 0}, 1), at, 1e-5f * at.g, "horizon");
}

TEST(SkyModelGround, ABlendAngleOfZeroGivesNoTransition) {
    SkyModelParams p = paramsFor(0, 0.5f);
    p.blendValue = 0;
    const auto sky = skyFor(p);
    EXPECT_EQ(sky->inverseBlend, 0.0f);
    // Starts just above the ground's cutoff of 0.001, where a blend would show the most.
    for (float e : {0.0011f, 0.01f, 0.05f}) {
        const kxmath::float3 d = normalizeSafe(kxmath::float3{std::sqrt(1 - e * e), 0, e});
        expectSame(sky->getRadiance(d, 3), sky->getRadiance(d, 1), "no blending");
    }
}

TEST(SkyModelGround, TheGroundIsTheAlbedoTimesTheIrradiance) {
    SkyModelParams p = paramsFor(0, 0.6f);
    p.groundAlbedo = {0.1f, 0.3f, 0.5f};
    const auto sky = skyFor(p);
    // Repeats the call that setup made. It gives the same result although groundColor is now
    // filled in, because the irradiance is gathered without the ground flag.
    const SkyColor g = sky->computeGroundIrradiance();
    expectColour(sky->groundColor, {0.1f * g.r, 0.3f * g.g, 0.5f * g.b}, 1e-6f * g.g, "ground");
    // The sun's disc is part of the irradiance: without it the ground is darker.
    EXPECT_GT(g.g, 2.0f * sky->discTerm.g * std::sin(0.6f));
}

// Override keeps the filtered sun's mean. Direct drops the photometric scale: 0.001 and 0.05 give
// the same sun, and the disc term is 0.5 at intensity 1 with a white filter.
TEST(SkyModelSun, ColourModesMakeTheSunGrey) {
    const auto filter = skyFor(paramsFor(0, 0.6f));
    SkyModelParams p = paramsFor(0, 0.6f);
    p.colorMode = 2;
    const auto override = skyFor(p);
    expectColour(override->sunRadiance, grey(mean(filter->sunRadiance)), 1e-4f * mean(filter->sunRadiance),
                 "override");
    p.colorMode = 1;
    const auto direct = skyFor(p);
    p.photometricScale = 0.05f;
    const auto directScaled = skyFor(p);
    EXPECT_EQ(direct->sunRadiance.r, direct->sunRadiance.b);
    EXPECT_NEAR(directScaled->sunRadiance.g, direct->sunRadiance.g, 1e-4f * direct->sunRadiance.g);
    EXPECT_NEAR(direct->discTerm.g, 0.5f, 1e-6f);
}

// 0.4 rad below the horizon is past the 0.25 rad fade, so radiance and disc term are both 0 and
// their quotient would be NaN.
TEST(SkyModelSun, ADirectSunThatHasFadedIsBlack) {
    SkyModelParams p = paramsFor(0, -0.4f);
    p.colorMode = 1;
    const auto sky = skyFor(p);
    EXPECT_EQ(sky->fade, 0.0f);
    expectSame(sky->sunRadiance, {}, "faded direct sun");
    EXPECT_TRUE(std::isfinite(sky->groundColor.g));
}

TEST(SkyModelSun, HosekTurbidityIsClampedToItsDatasets) {
    auto configOf = [](float turbidity) {
        SkyModelParams p = paramsFor(3, 0.5f);
        p.turbidity = turbidity;
        return skyFor(p);
    };
    // setup raises both 0.2 and 1 to 2, which is why those two agree. 20 gets through setup and is
    // cut to 10 only inside cook, so the Hosek numbers match while the zenith luminance differs.
    const auto high = configOf(20), ten = configOf(10), low = configOf(0.2f), one = configOf(1);
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 9; ++k) {
            EXPECT_EQ(high->hosek[c].c[k], ten->hosek[c].c[k]);
            EXPECT_EQ(low->hosek[c].c[k], one->hosek[c].c[k]);
        }
        EXPECT_EQ(high->hosekScales[c], ten->hosekScales[c]);
    }
    // The Preetham part still sees the turbidity as given.
    EXPECT_NE(high->zenithLuminance, ten->zenithLuminance);
    const SkyColor c = high->getRadiance(atElevation(0.4f), 3);
    EXPECT_TRUE(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b));
}

// A turbidity outside what the sun light takes is the nearer end of it, for the sky and the
// sun: below 2 the Preetham sky blew out (a turbidity of 1 gave a ground 200 times too bright)
// and above 20 the sun lost its blue.
TEST(SkyModelSun, ATurbidityOutsideTwoToTwentyIsTheNearerEnd) {
    // Exact equality, as setup clamps before it uses the value. The Hosek sky is covered as well
    // because its sun takes the same turbidity.
    for (int32_t model : {0, 3}) {
        for (const auto [given, taken] :
             {std::pair{0.0f, 2.0f}, {1.0f, 2.0f}, {1.9f, 2.0f}, {30.0f, 20.0f}}) {
            SCOPED_TRACE(std::to_string(model) + " " + std::to_string(given));
            SkyModelParams p = paramsFor(model, 0.8f);
            p.turbidity = given;
            const auto out = skyFor(p);
            p.turbidity = taken;
            const auto in = skyFor(p);
            expectSame(out->sunRadiance, in->sunRadiance, "sun");
            for (float elevation : {0.1f, 0.5f, 1.4f})
                expectSame(out->getRadiance(atElevation(elevation, 1.0f), 3),
                           in->getRadiance(atElevation(elevation, 1.0f), 3), "sky");
        }
    }
}

TEST(SkyModelCie, TheSkyIntegratesToTheHorizontalIlluminance) {
    for (int32_t model : {1, 2}) {
        SkyModelParams p = paramsFor(model, 0.7f);
        // Had the intensity been applied, the sum would come to 125 instead of 25.
        p.intensity = 5;  // not applied to the CIE skies
        const auto sky = skyFor(p);
        double sum = 0;
        const int n = 200;
        for (int i = 0; i < n; ++i) {
            // Midpoints even in the cosine give every sample the same solid angle, 2 pi / (200 *
            // 400), and the factor c projects it onto the ground. This grid differs from the one
            // setup normalises with, so it is an independent check; the tolerance is 4 percent.
            const float c = (float(i) + 0.5f) / float(n), s = std::sqrt(1 - c * c);
            for (int j = 0; j < 2 * n; ++j) {
                const float phi = (float(j) + 0.5f) / float(2 * n) * 2 * kPi;
                // The channel mean stands for the luminance, as chromaticityToRgb scales its
                // result that way.
                sum += double(mean(sky->getRadiance({s * std::cos(phi), s * std::sin(phi), c}, 1))) * c;
            }
        }
        const double illuminance = sum * 2 * kPi / (double(n) * 2 * n);
        EXPECT_NEAR(illuminance, 25000.0 * 0.001, 25.0 * 0.04) << model;
    }
}

TEST(SkyModelRange, NoModelGivesANegativeOrEndlessLane) {
    for (int32_t model = 0; model < 5; ++model)
        for (float sun : {1.2f, 0.05f, -0.03f, -0.2f}) {
            SkyModelParams p = paramsFor(model, sun);
            // A strongly coloured albedo with a zero channel, to push the ground toward the edge
            // of the colour space.
            p.groundAlbedo = {0.9f, 0.0f, 0.05f};
            p.horizonOffset = model == 2 ? 10.0f : 0.0f;
            p.colorSpace = model % 3;
            const auto sky = skyFor(p);
            for (int i = 0; i < 400; ++i) {
                // A spiral over the whole sphere: equal steps in z cover equal areas, and turning
                // 2.4 rad each time keeps neighbours from lining up.
                const float z = -1.0f + 2.0f * (float(i) + 0.5f) / 400.0f, a = float(i) * 2.4f;
                const kxmath::float3 d{std::sqrt(1 - z * z) * std::cos(a), std::sqrt(1 - z * z) * std::sin(a),
                                       z};
                for (uint32_t flags : {1u, 3u}) {
                    const SkyColor c = sky->getRadiance(d, flags);
                    ASSERT_TRUE(c.r >= 0 && c.g >= 0 && c.b >= 0 && std::isfinite(c.r + c.g + c.b))
                        << "model " << model << " sun " << sun << " direction " << i;
                }
            }
        }
}

TEST(SkyModelData, ModelsWithoutTheirTablesAreThePreethamSky) {
    // With all four switched off there is still a solar spectrum, the black body one, so the sun
    // has a colour.
    const std::unique_ptr<SkyData> none = testing::syntheticSkyData({false, false, false, false});
    const auto preetham = skyFor(paramsFor(0, 0.5f), *none);
    for (int32_t model : {3, 4}) {
        const auto sky = skyFor(paramsFor(model, 0.5f), *none);
        EXPECT_EQ(sky->model, 0) << model;
        // The fallback must be the Preetham sky to the last bit, ground and sun included, not just
        // something similar.
        expectSame(sky->getRadiance(atElevation(0.3f, 1.0f), 3),
                   preetham->getRadiance(atElevation(0.3f, 1.0f), 3), "fallback");
        expectSame(sky->sunRadiance, preetham->sunRadiance, "fallback sun");
    }
    EXPECT_EQ(skyFor(paramsFor(4, 0.5f))->model, 4);
    EXPECT_EQ(skyFor(paramsFor(3, 0.5f))->model, 3);
}

TEST(SkyModelData, EveryModelIsBrighterTowardTheSun) {
    for (int32_t model = 0; model < 5; ++model) {
        const auto sky = skyFor(paramsFor(model, 0.4f));
        // Both views are 0.5 rad up and differ only in azimuth, so the gradient from horizon to
        // zenith cancels out of the comparison.
        const float toward = mean(sky->getRadiance(atElevation(0.5f, 0.0f), 3));
        const float away = mean(sky->getRadiance(atElevation(0.5f, kPi), 3));
        if (model == 2)
            EXPECT_NEAR(toward, away, 1e-5f * toward);  // the overcast sky has no sun side
        else
            EXPECT_GT(toward, 1.2f * away) << model;
    }
}

// ---- Colour correction

TEST(SkyColorCorrection, TheIdentityLeavesEveryColourAsItIs) {
    const SkyColorCorrection identity{PhysicalSkyColorCorrection{}};
    EXPECT_TRUE(identity.identity());
    // Covers a colour with channels above 1 and pure black, both of which must come back bit for
    // bit.
    for (const SkyColor& c : {SkyColor{0.2f, 0.5f, 0.1f}, SkyColor{5, 2, 0.5f}, SkyColor{0, 0, 0}})
        expectSame(identity.apply(c), c, "identity");
}

TEST(SkyColorCorrection, BrightColoursAreCorrectedBelowOneAndScaledBack) {
    PhysicalSkyColorCorrection s;
    s.hueShift = 360;  // a full turn: no change, but no identity
    const SkyColorCorrection turn(s);
    EXPECT_FALSE(turn.identity());
    expectColour(turn.apply({2, 1, 0}), {2, 1, 0}, 2e-4f, "full turn");
    s.hueShift = 0;
    // The 0.1 is added to each channel at the colour's own scale, the zero channel included, and
    // is not enlarged when the colour is scaled back.
    s.brightness = 0.1f;
    expectColour(SkyColorCorrection(s).apply({2, 1, 0}), {2.1f, 1.1f, 0.1f}, 2e-4f, "brightness");
}

TEST(SkyColorCorrection, GreysKeepTheirHueAndSaturation) {
    PhysicalSkyColorCorrection s;
    // A grey has no hue to turn and no saturation to raise, so these two settings must not tint
    // it.
    s.hueShift = 90;
    s.saturation = 1;
    expectColour(SkyColorCorrection(s).apply({0.4f, 0.4f, 0.4f}), {0.4f, 0.4f, 0.4f}, 1e-5f, "grey");
    // Contrast acts about 0.5 and comes first: (0.4 - 0.5) * 2 + 0.5 = 0.3, plus 0.2 is 0.5. The
    // other order would give 0.7.
    s.brightness = 0.2f;
    s.contrast = 2;
    expectColour(SkyColorCorrection(s).apply({0.4f, 0.4f, 0.4f}), {0.5f, 0.5f, 0.5f}, 1e-5f, "contrast");
}

TEST(SkyColorCorrection, AFullRedTintTurnsAColourRedKeepingItsLightness) {
    PhysicalSkyColorCorrection s;
    s.hueTint[0] = 1;
    s.tintStrength = 1;
    // The lightness is (0.6 + 0.2) / 2 = 0.4 and the saturation 0.4 / 0.8 = 0.5; red with the same
    // two values is {0.6, 0.2, 0.2}.
    const SkyColor c = SkyColorCorrection(s).apply({0.2f, 0.6f, 0.3f});
    EXPECT_NEAR(c.r, 0.6f, 1e-4f);
    EXPECT_NEAR(c.g, 0.2f, 1e-4f);
    EXPECT_NEAR(c.b, 0.2f, 1e-4f);
    // Blue is the largest channel, so the hue is 60 * (4 + (0 - 0.5) / 1) = 210. A grey has no
    // spread to divide by and counts as 0.
    EXPECT_NEAR(colorHue(0, 0.5f, 1), 210.0f, 1e-4f);
    EXPECT_EQ(colorHue(0.3f, 0.3f, 0.3f), 0.0f);
}

}  // namespace
}  // namespace nebx
