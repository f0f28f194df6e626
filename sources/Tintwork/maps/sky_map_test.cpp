/*
 * Tests the sun's side of the sky map: the average luminance and total flux of the disc, its solid
 * angle, the sampler that gives the radiance seen along a view direction, and the property group
 * that holds the sun's settings. A test sets up a Sun, asks for its colour, and compares the
 * answer with a constant, a spectrum summed here, or a second call. Which sun model answers
 * depends on the scratch folder and on legacyColor: writing the flat sun file switches later calls
 * to the PRG model, so the moment a test writes it matters. Results that should come from the same
 * arithmetic are compared bit for bit, the others within a relative tolerance.
 */
#include "sources/Tintwork/maps/sky_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "sources/Tintwork/SkyMap/hosek_sky_model_state.h"
#include "sources/Tintwork/SkyMap/prg_sun_model_data.h"
#include "sources/Tintwork/SkyMap/sky_data_files.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/testdata/sky_data_writer.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/math/colour_science.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"

namespace sky_map_sun_tests {

using namespace Verrin;
using Brevik::Sun;
using tintwork::testing::kPrgSunFileBytes;
using tintwork::testing::SparseFile;

// Angular radius of the disc at size 1 in radians, about 0.255 degrees. The edge test needs this
// exact float, since it looks for an angle that divides down to it with no rounding left.
constexpr float kR0 = 0.0044505894f;
// The nearest float to pi/2 lies slightly above it, so a direction built from it has a z of about
// -4.4e-8 rather than 0.
constexpr float kHalfPi = 1.57079637f;

std::string utf8(const String& s) { return s.toUtf8('?').text(); }
std::string utf8(StringView s) { return utf8(String(s)); }

// Angle in radians from +z, in the xz plane: 0 points straight up, 1.2 is above the horizontal and
// 2.5 is below it.
Dir atZenithAngle(float theta) { return Dir{std::sin(theta), 0, std::cos(theta), 0}; }

// A sun file whose cells' transmittance is the first coefficient of their bin, at the ground,
// the next altitude and the top of the grid, for every visibility.
void writeFlatSunFile(const std::string& path) {
    SparseFile file(path, kPrgSunFileBytes);
    // Altitudes 2 to 20 stay unwritten. The tests here use heights of 0 and 15000 only, so a test
    // at a height in between would need its cells written here first.
    for (int a : {0, 1, 21}) {
        // With only factor 0 set to 1, the higher terms drop out and a bin's value is its
        // coefficient 0: 0.5 for bin 0, 0.7 for bin 5. The cells are thus flat over the sky but
        // still differ by wavelength.
        tintwork::testing::writePrgSunFactors(file, a, [](int, int, int n) { return n == 0 ? 1.0f : 0.0f; });
        for (int v = 0; v < 6; ++v)
            tintwork::testing::writePrgSunCoefficients(
                file, v, a, [](int bin, int n) { return n == 0 ? 0.5f + 0.04f * float(bin) : 0.0f; });
    }
    // A fatal assertion leaves only this function, which is also why it must return void. The
    // calling test is marked as failed but runs on.
    ASSERT_TRUE(file.ok());
}

// Empty sky data and workspace folders: no table, no PRG file, until a test writes one.
class SunTest : public ::testing::Test, protected tintwork::testing::ScratchSkyFolders {
protected:
    // Runs once for the suite, not once per test, so whatever the library keeps for the process is
    // shared by the tests, while the folders are made anew for each one.
    static void SetUpTestSuite() { Lib::startup(); }
    static void TearDownTestSuite() { Lib::shutdown(); }

    SunTest() : ScratchSkyFolders("sky_map_sun") {}
    // The initialiser may read folder because the base class is constructed before this member.
    // The path alone creates nothing; a test has to write the file.
    std::string prgFile = folder + "/PrgSunModelData.dat";
};

// The black body's sRGB through the observer, as the sun without any table shines.
Rgb blackBodySun(float k) {
    // Sums in double over 360 to 830 nm in 5 nm steps (95 samples), so that rounding here stays
    // far below the tolerance of the comparison.
    double xyz[3] = {};
    for (int i = 0; i < 95; ++i) {
        const float nm = 360.0f + 5.0f * float(i);
        const double s = double(Spectral::getBlackBodySpectralPower(5778.0f, nm)) * 1e-9;
        const Float4& cmf = Detail::colourMatchingRow(i);
        xyz[0] += 5 * s * cmf.x;
        xyz[1] += 5 * s * cmf.y;
        xyz[2] += 5 * s * cmf.z;
    }
    // XYZ to linear sRGB for a D65 white. There is no clamping, so a colour outside the gamut
    // would keep its negative channel.
    const double m[3][3] = {{3.2406, -1.5372, -0.4986}, {-0.9689, 1.8758, 0.0415}, {0.0557, -0.2040, 1.0570}};
    const auto row = [&](int r) {
        return float((m[r][0] * xyz[0] + m[r][1] * xyz[1] + m[r][2] * xyz[2]) * k);
    };
    return Rgb{row(0), row(1), row(2), 0};
}

// The tolerance scales with b, so b must be the expected value. A channel of b that is zero allows
// no deviation, and a NaN in a fails the comparison.
void expectNear(const Rgb& a, const Rgb& b, float relative) {
    EXPECT_NEAR(a.x, b.x, relative * std::fabs(b.x));
    EXPECT_NEAR(a.y, b.y, relative * std::fabs(b.y));
    EXPECT_NEAR(a.z, b.z, relative * std::fabs(b.z));
}
// Exact equality, for values that must come from the same arithmetic. NaN differs from itself and
// so fails here too; the fourth component is not compared.
void expectSame(const Rgb& a, const Rgb& b) {
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}
// NaN compares unequal to zero and is not black, so a test that expects black also rules out NaN.
bool isBlack(const Rgb& c) { return c.x == 0.0f && c.y == 0.0f && c.z == 0.0f; }

TEST_F(SunTest, TheGroupRegistersItsMembersInOrderWithDefaultsClampsAndHiddenOnes) {
    const auto group = DataObjects::TypeDatabase::lookupNativeGroupDefinition(TypeIndex::of<Sun>());
    ASSERT_TRUE(group);
    std::vector<std::string> names;
    for (const auto& p : group->getLayout().getProperties(DataObjects::GroupLayout::Usage::Declaration,
                                                          DataObjects::GroupLayout::Scope::All))
        names.push_back(utf8(p->getName()));
    // The vectors are compared whole, so a reordered, added or renamed member fails, not just a
    // lost one.
    EXPECT_EQ(names, (std::vector<std::string>{"colorMode", "dirToSun", "dirUp", "colorMultiplier",
                                               "sizeMultiplier", "visibleDirect", "visibleReflect",
                                               "visibleRefract", "generatesCaustics", "turbidity", "altitude",
                                               "excluded", "legacyColor"}));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto property = group->lookupProperty(String::fromUtf8(name.c_str(), '?'));
        const DataObjects::UserData& data = property->getUserData();
        // No member is greyed out by a condition. The three hidden ones carry visibility data
        // whose predicate tests false; the others carry no such data.
        EXPECT_EQ(getRuntimeUserData<UiEnabledIf>(data, MetadataKey::kUiEnabledIf), nullptr);
        const UiVisibleIf* hidden = getRuntimeUserData<UiVisibleIf>(data, MetadataKey::kUiVisibleIf);
        const bool shouldHide = name == "dirToSun" || name == "dirUp" || name == "excluded";
        EXPECT_EQ(hidden != nullptr, shouldHide);
        if (hidden) {
            EXPECT_FALSE(hidden->predicate);
        }
    }
    const auto mode = DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<Sun::ColorMode>());
    ASSERT_TRUE(mode);
    const auto& items = static_cast<const DataObjects::EnumTypeDefinition&>(*mode).getItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(utf8(group->getName()), "Morvek.Brevik.Sun");
    EXPECT_EQ(utf8(mode->getName()), "Morvek.Brevik.Sun.ColorMode");

    const Sun sun;
    EXPECT_EQ(*sun.colorMode.get(), Sun::ColorMode::Realistic);
    EXPECT_EQ(sun.dirToSun.get()->z, 1.0f);
    EXPECT_EQ(sun.dirUp.get()->z, 1.0f);
    expectSame(*sun.colorMultiplier.get(), Rgb{1, 1, 1, 0});
    EXPECT_EQ(*sun.sizeMultiplier.get(), 1.0f);
    EXPECT_TRUE(*sun.visibleDirect.get() && *sun.visibleReflect.get() && *sun.visibleRefract.get() &&
                *sun.generatesCaustics.get());
    EXPECT_FLOAT_EQ(*sun.turbidity.get(), 1.89f);
    EXPECT_EQ(*sun.altitude.get(), 0.0f);
    EXPECT_FALSE(*sun.legacyColor.get());

    struct Clamp {
        // A pointer to member lets one loop drive three properties. Setting below must read back
        // as low, and setting above as high: a size of 0.01 becomes 0.1 and 100 becomes 64.
        DataObjects::Property<float> Sun::*member;
        float below, low, above, high;
    };
    for (const Clamp& c : {Clamp{&Sun::sizeMultiplier, 0.01f, 0.1f, 100.0f, 64.0f},
                           Clamp{&Sun::turbidity, 1.0f, 1.37f, 11.0f, 10.0f},
                           Clamp{&Sun::altitude, -5.0f, 0.0f, 20000.0f, 15000.0f}}) {
        Sun s;
        (s.*c.member).set(c.below);
        EXPECT_EQ(*(s.*c.member).get(), c.low);
        (s.*c.member).set(c.above);
        EXPECT_EQ(*(s.*c.member).get(), c.high);
    }
}

TEST_F(SunTest, TheDiscsSolidAngleGrowsWithItsSizeAndTheNormalisationKeepsItsFlux) {
    // In single precision, as the size normalisation: 1 - cos(r0) is C = 83 * 2^-23 there.
    EXPECT_FLOAT_EQ(SkyMap::getSunSolidAngleArea(1.0f), 2 * float(M_PI) * 9.894371e-6f);
    // Floats just below 1 are 2^-24 apart, so 1 - cos(r0) is only 166 such steps and the doubled
    // radius about 665. The ratio comes out near 4.006, hence the tolerance of 0.01 around 4.
    EXPECT_NEAR(SkyMap::getSunSolidAngleArea(1.0f), 6.22e-5f, 0.01e-5f);
    EXPECT_NEAR(SkyMap::getSunSolidAngleArea(2.0f) / SkyMap::getSunSolidAngleArea(1.0f), 4.0f, 0.01f);
    // The constant white sun shows k: 1 at size 1, about a quarter at size 2, and the flux
    // stays 2 pi C times the white whatever the size.
    Sun sun;
    sun.colorMode.set(Sun::ColorMode::ConstantWhite);
    for (float size : {1.0f, 2.0f, 0.5f, 64.0f}) {
        SCOPED_TRACE(size);
        sun.sizeMultiplier.set(size);
        const Rgb l = SkyMap::getAverageSunLuminance(sun, 4);
        // The white is 2e6 per channel and the multiplier is 1, so this division leaves only the
        // size normalisation.
        const float k = l.x / 2e6f;
        if (size == 1.0f) {
            EXPECT_EQ(k, 1.0f);
        }
        if (size == 2.0f) {
            EXPECT_NEAR(k, 0.25f, 1e-3f);
        }
        // The expected flux is about 124.34 at each size: a disc with four times the solid angle
        // shines a quarter as bright. The 0.5 leaves room for the rounding of the cosine.
        EXPECT_NEAR(SkyMap::getTotalSunFlux(sun, 4).y, 2e6f * 2 * float(M_PI) * 9.894371e-6f, 0.5f);
    }
}

TEST_F(SunTest, TheConstantWhiteSunIsTwoMillionWhereverTheSunIs) {
    Sun sun;
    sun.colorMode.set(Sun::ColorMode::ConstantWhite);
    // Zenith, above the horizon, below it and straight down: this mode applies neither attenuation
    // nor a horizon test.
    for (const Dir& to : {Dir{0, 0, 1, 0}, atZenithAngle(1.2f), atZenithAngle(2.5f), Dir{0, 0, -1, 0}}) {
        sun.dirToSun.set(to);
        expectSame(SkyMap::getAverageSunLuminance(sun, 16), Rgb{2e6f, 2e6f, 2e6f, 0});
    }
    // The multiplier works per channel: 0.5 gives 1e6 and 2 gives 4e6. A zero channel is fine as
    // long as another one is positive.
    sun.colorMultiplier.set(Rgb{0.5f, 2, 0, 0});
    expectSame(SkyMap::getAverageSunLuminance(sun, 16), Rgb{1e6f, 4e6f, 0, 0});
}

TEST_F(SunTest, AMultiplierWithoutAPositiveChannelGivesNothingBeforeAnythingElse) {
    // The second multiplier has negative channels and must give exact zeros, not negative light.
    for (const Rgb& m : {Rgb{0, 0, 0, 0}, Rgb{-1, 0, -0.5f, 0}}) {
        Sun sun;
        sun.colorMultiplier.set(m);
        EXPECT_TRUE(isBlack(SkyMap::getAverageSunLuminance(sun, 8)));
        EXPECT_TRUE(isBlack(SkyMap::getTotalSunFlux(sun, 8)));
        // Not even the colour mode is looked at.
        sun.colorMode.set(Sun::ColorMode(3));
        EXPECT_TRUE(isBlack(SkyMap::getAverageSunLuminance(sun, 8)));
    }
}

TEST_F(SunTest, AColourModeOutsideTheThreeStops) {
    Sun sun;
    // The multiplier keeps its default of 1 here; a black one would return before the mode is
    // examined and nothing would be thrown.
    sun.colorMode.set(Sun::ColorMode(3));
    try {
        SkyMap::getAverageSunLuminance(sun, 1);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        // The whole text is compared, including the number in brackets, so changing the stop's
        // identifier means changing this line.
        EXPECT_STREQ(e.what(), "VERRIN_STOP @ Tintwork/maps/SkyMap(522)");
    }
    EXPECT_THROW(SkyMap::getTotalSunFlux(sun, 1), Exception);
}

TEST_F(SunTest, WithoutAnyTableTheRealisticSunIsTheBlackBody) {
    ASSERT_FALSE(SkyMap::isPrgSunAvailable());
    // This data belongs to the process, not to the scratch folder. If something in the same run
    // had loaded it, the comparison below would meet a different sun, so the test ends here
    // instead.
    ASSERT_EQ(hosekSpectralData(), nullptr) << "the process loaded spectral datasets before this test";
    for (Sun::ColorMode mode : {Sun::ColorMode::Realistic, Sun::ColorMode::RealisticTextured}) {
        Sun sun;
        sun.colorMode.set(mode);
        sun.dirToSun.set(atZenithAngle(1.0f));
        const Rgb l = SkyMap::getAverageSunLuminance(sun, 32);
        EXPECT_TRUE(std::isfinite(l.x) && std::isfinite(l.y) && std::isfinite(l.z));
        EXPECT_GT(l.z, 0.0f);
        EXPECT_GT(l.x, l.z);  // 5778 K is warmer than the sRGB white
        // Size 1 and multiplier 1 make the factor 1. The sun stands at zenith angle 1.0, yet the
        // expected colour has no attenuation in it.
        expectNear(l, blackBodySun(1.0f), 1e-4f);
        // The sampler shows the same disc, at its centre and anywhere on it.
        const SkyMap::SunSampler sampler(sun);
        expectNear(sampler.sample(atZenithAngle(1.0f)), l, 1e-5f);
        // Half a radius off the centre is still well inside the disc, and the colour does not
        // change across it.
        expectNear(sampler.sample(atZenithAngle(1.0f + 0.5f * kR0)), l, 1e-5f);
    }
}

TEST_F(SunTest, FewerThanOneSampleCountsAsOne) {
    Sun sun;
    sun.dirToSun.set(atZenithAngle(0.4f));
    const Rgb one = SkyMap::getAverageSunLuminance(sun, 1);
    ASSERT_TRUE(std::isfinite(one.x) && one.x > 0.0f);
    // Equality with the one-sample result shows that the count is raised to 1; the finite checks
    // would catch a mean divided by zero.
    for (int n : {0, -1, -1000}) {
        expectSame(SkyMap::getAverageSunLuminance(sun, n), one);
        const Rgb flux = SkyMap::getTotalSunFlux(sun, n);
        EXPECT_TRUE(std::isfinite(flux.x) && flux.x > 0.0f);
    }
}

TEST_F(SunTest, SamplingTheDiscIncludesItsEdgeAndNothingBeyond) {
    // A size at which the arc-cosine of a representable cosine divided by the size is exactly
    // r0: that direction lies on the edge.
    float edgeCosine = 0, size = 0;
    float c = 1.0f;
    for (int i = 0; i < 2000 && size == 0; ++i) {
        // Steps down one float at a time from 1. The first angle, about 3.45e-4, would need size
        // 0.078 and is below the range; the second gives about 0.11. Many candidates can fail
        // because gamma / s need not round back to r0, hence the search.
        c = std::nextafter(c, 0.0f);
        const float gamma = std::acos(c);
        const float s = gamma / kR0;
        // The bounds are those of sizeMultiplier. A size outside them would be clamped when set,
        // and the direction would no longer lie on the edge.
        if (s >= 0.1f && s <= 64.0f && gamma / s == kR0) {
            edgeCosine = c;
            size = s;
        }
    }
    ASSERT_GT(size, 0.0f);
    // A smaller cosine means a larger angle, so this is the nearest representable direction
    // outside the disc.
    const float beyond = std::nextafter(edgeCosine, 0.0f);
    ASSERT_GT(std::acos(beyond) / size, kR0);
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy);
        // The first pass runs with no sun file; the second writes it before the sampler is built,
        // so that the PRG model answers.
        if (!legacy) writeFlatSunFile(prgFile);
        Sun sun;
        sun.legacyColor.set(legacy);
        sun.sizeMultiplier.set(size);
        ASSERT_EQ(*sun.sizeMultiplier.get(), size);
        const SkyMap::SunSampler sampler(sun);
        // The cosine goes into z unchanged, and the sun stands at its default (0, 0, 1), so the
        // dot product is exactly that cosine. Going through an angle would round it and could move
        // the direction off the edge.
        const auto along = [](float cosine) { return Dir{std::sqrt(1 - cosine * cosine), 0, cosine, 0}; };
        EXPECT_FALSE(isBlack(sampler.sample(along(edgeCosine))));
        EXPECT_TRUE(isBlack(sampler.sample(along(beyond))));
        EXPECT_FALSE(isBlack(sampler.sample(Dir{0, 0, 1, 0})));
    }
}

TEST_F(SunTest, TheSamplerKeepsItsOwnCopyOfTheSun) {
    Sun sun;
    sun.colorMultiplier.set(Rgb{2, 2, 2, 0});
    const SkyMap::SunSampler sampler(sun);
    const Rgb before = sampler.sample(Dir{0, 0, 1, 0});
    sun.colorMultiplier.set(Rgb{1, 1, 1, 0});
    sun.dirToSun.set(atZenithAngle(1.0f));
    expectSame(sampler.sample(Dir{0, 0, 1, 0}), before);
    // The colour mode is not the sampler's business.
    sun.colorMode.set(Sun::ColorMode::ConstantWhite);
    const SkyMap::SunSampler white(sun);
    // The old sample had multiplier 2 and this one has 1, hence the half. With no table the colour
    // does not depend on the sun's height, so samples at two zenith angles can be compared.
    expectNear(white.sample(atZenithAngle(1.0f)), before * 0.5f, 1e-5f);
}

TEST_F(SunTest, BelowTheHorizonTheHosekSunMovesUpAndThePrgSunStaysDown) {
    writeFlatSunFile(prgFile);
    ASSERT_TRUE(SkyMap::isPrgSunAvailable());
    // 0.03 is more than six disc radii, so a disc centred here cannot reach the horizontal
    // direction and a lit sample tells which of the two places the sun is in.
    const float below = kHalfPi + 0.03f;  // above the horizon angle of an observer at 15 km
    const Dir horizon = atZenithAngle(kHalfPi);
    Sun sun;
    sun.altitude.set(15000.0f);
    sun.dirToSun.set(atZenithAngle(below));

    sun.legacyColor.set(true);
    const SkyMap::SunSampler hosek(sun);
    EXPECT_TRUE(isBlack(hosek.sample(atZenithAngle(below))));
    EXPECT_FALSE(isBlack(hosek.sample(horizon)));

    sun.legacyColor.set(false);
    const SkyMap::SunSampler prg(sun);
    EXPECT_TRUE(isBlack(prg.sample(horizon)));
    const Rgb there = prg.sample(atZenithAngle(below));
    EXPECT_GT(there.y, 0.0f);
    PrgSunModel model;
    // Must use the same turbidity and altitude as the sun under test, because the horizon angle is
    // taken from this setup.
    model.setup(*sun.turbidity.get(), 15000.0f);
    ASSERT_GT(model.horizonAngle(), below);
    // Beyond the model's horizon angle the PRG sun is dark.
    const float under = model.horizonAngle() + 0.01f;
    sun.dirToSun.set(atZenithAngle(under));
    const SkyMap::SunSampler set(sun);
    EXPECT_TRUE(isBlack(set.sample(atZenithAngle(under))));
    EXPECT_TRUE(isBlack(SkyMap::getAverageSunLuminance(sun, 8)));
}

TEST_F(SunTest, ThePrgSunIsUsedWhereItsFileIsUnlessTheLegacyColourIsAskedFor) {
    Sun sun;
    sun.dirToSun.set(atZenithAngle(0.5f));
    const Rgb hosek = SkyMap::getAverageSunLuminance(sun, 16);
    // Written between two calls on the same Sun: the next average must notice the file, so its
    // absence may not be remembered from the first call.
    writeFlatSunFile(prgFile);
    const Rgb prg = SkyMap::getAverageSunLuminance(sun, 16);
    EXPECT_GT(prg.y, 0.0f);
    EXPECT_NE(prg.y, hosek.y);
    sun.legacyColor.set(true);
    expectSame(SkyMap::getAverageSunLuminance(sun, 16), hosek);

    // The PRG average is the mean of the model's spectra over the sampled zenith angles.
    sun.legacyColor.set(false);
    PrgSunModel model;
    model.setup(*sun.turbidity.get(), 0.0f);
    float lambdas[95], spectrum[95];
    for (int i = 0; i < 95; ++i) lambdas[i] = 360.0f + 5.0f * float(i);
    // One angle at the disc's centre stands for the 16 sampled ones, as the cells are flat and the
    // disc is narrow. The spectrum enters the sum below with no further solar term.
    model.evalTransmittance(0.5f, lambdas, spectrum, 95);
    double y = 0;
    for (int i = 0; i < 95; ++i) y += 5.0 * spectrum[i] * Detail::colourMatchingRow(i).y;
    // The luminance of the sRGB result is Y again (within the matrix's rounding).
    const float luminance = 0.2126f * prg.x + 0.7152f * prg.y + 0.0722f * prg.z;
    EXPECT_NEAR(luminance, float(y), 2e-3f * float(y));
}

TEST_F(SunTest, TheSameCallGivesTheSameBits) {
    for (bool withPrg : {false, true}) {
        SCOPED_TRACE(withPrg);
        if (withPrg) writeFlatSunFile(prgFile);
        Sun sun;
        sun.dirToSun.set(atZenithAngle(0.7f));
        sun.sizeMultiplier.set(3.0f);
        const Rgb a = SkyMap::getAverageSunLuminance(sun, 64);
        expectSame(SkyMap::getAverageSunLuminance(sun, 64), a);
        // The flux must be exactly the average times the solid angle for the same sample count,
        // which also rules out sampling that changes from call to call.
        expectSame(SkyMap::getTotalSunFlux(sun, 64), a * SkyMap::getSunSolidAngleArea(3.0f));
    }
}

// Unit vectors whose dot product rounds past 1 or -1: arc-cosines are held to their domain.
TEST_F(SunTest, DotProductsJustOutsideTheCosineRangeAreHeldToIt) {
    writeFlatSunFile(prgFile);
    // One float above 1, that is 1 + 2^-23, the smallest overshoot a rounded dot product can have.
    const float over = std::nextafter(1.0f, 2.0f);
    Sun exact;
    Sun rounded;
    rounded.dirToSun.set(Dir{0, 0, over, 0});
    // The PRG average at the zenith: before, acos gave NaN and the sun went black.
    const Rgb zenith = SkyMap::getAverageSunLuminance(exact, 8);
    ASSERT_GT(zenith.y, 0.0f);
    // Holding the cosine to 1 gives an angle of exactly 0, so the result must match the unrounded
    // sun to the bit, not just be finite.
    expectSame(SkyMap::getAverageSunLuminance(rounded, 8), zenith);
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy);
        exact.legacyColor.set(legacy);
        rounded.legacyColor.set(legacy);
        const Rgb average = SkyMap::getAverageSunLuminance(exact, 8);
        expectSame(SkyMap::getAverageSunLuminance(rounded, 8), average);
        EXPECT_TRUE(std::isfinite(average.x) && average.x > 0.0f);
        const SkyMap::SunSampler sampler(exact);
        const Rgb centre = sampler.sample(Dir{0, 0, 1, 0});
        ASSERT_FALSE(isBlack(centre));
        // A view whose cosine with the zenith rounds above 1 sees the centre's radiance.
        expectSame(sampler.sample(Dir{0, 0, over, 0}), centre);
        // Straight away from the sun, the dot rounding below -1: before, NaN passed as inside.
        EXPECT_TRUE(isBlack(sampler.sample(Dir{0, 0, -over, 0})));
        // A NaN direction has no angle to the sun and must count as outside the disc. NaN fails
        // ordered comparisons, so the result depends on which way round the inside test is
        // written.
        EXPECT_TRUE(isBlack(sampler.sample(Dir{NAN, 0, 1, 0})));
    }
}

TEST_F(SunTest, OneSamplerServesManyThreadsAsOne) {
    writeFlatSunFile(prgFile);
    for (bool legacy : {false, true}) {
        Sun sun;
        sun.legacyColor.set(legacy);
        sun.sizeMultiplier.set(8.0f);
        sun.dirToSun.set(atZenithAngle(0.3f));
        const SkyMap::SunSampler sampler(sun);
        std::vector<Dir> views;
        // 41 views from 0.04 below to 0.04 above the sun's angle. At size 8 the radius is about
        // 0.0356, so steps up to 17 (0.034) hit the disc and 18 to 20 miss it: both outcomes are
        // exercised.
        for (int i = -20; i <= 20; ++i) views.push_back(atZenithAngle(0.3f + float(i) * 0.002f));
        std::vector<Rgb> expected;
        for (const Dir& v : views) expected.push_back(sampler.sample(v));
        // Sized before the threads start and not resized while they run, since each thread holds a
        // reference to its own element.
        std::vector<std::vector<Rgb>> results(4);
        std::vector<std::thread> threads;
        for (auto& r : results)
            threads.emplace_back([&] {
                // Repeating makes the threads overlap for longer. Clearing first leaves exactly
                // one result per view at the end, so the indices match those of expected.
                for (int repeat = 0; repeat < 20; ++repeat) {
                    r.clear();
                    for (const Dir& v : views) r.push_back(sampler.sample(v));
                }
            });
        // The results are read only after the join, and the comparisons run on the test's own
        // thread.
        for (std::thread& t : threads) t.join();
        for (const auto& r : results)
            for (size_t i = 0; i < views.size(); ++i) expectSame(r[i], expected[i]);
    }
}

}  // namespace sky_map_sun_tests
