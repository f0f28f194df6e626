/*
 * Checks the spectral tables, Planck's law, the black-body colours with the gains derived from
 * them, and the HSV gradient with its stored form. The numeric tests compare against fixed
 * expected values and normalisation sums. The gradient tests build their input through one helper,
 * then either sample it or write it to a tape and read it back. The colour tests rely on the
 * tables having been filled at load time, as no test fills them.
 */
#include "sources/VerrinLib/math/colour_science.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sources/VerrinLib/io/serialization_test.h"

namespace colour_science_tests {

using Verrin::ColorGradient;
using Verrin::Hsv;
namespace Spectral = Verrin::Spectral;

// The end rows are compared exactly because the function returns them without arithmetic; values
// inside the range go through the blend and get a tolerance.
TEST(ColourScience, TablesHoldThePublishedRows) {
    EXPECT_EQ(Spectral::getStandardSpectralPower(360), 46.6383018f);
    EXPECT_EQ(Spectral::getStandardSpectralPower(300), 46.6383018f);
    EXPECT_EQ(Spectral::getStandardSpectralPower(std::numeric_limits<float>::quiet_NaN()), 46.6383018f);
    EXPECT_EQ(Spectral::getStandardSpectralPower(830), 60.3125f);
    EXPECT_EQ(Spectral::getStandardSpectralPower(1000), 60.3125f);
    EXPECT_NEAR(Spectral::getStandardSpectralPower(560), 100.f, 1e-4f);
    EXPECT_NEAR(Spectral::getStandardSpectralPower(565), 98.1671f, 1e-4f);
    EXPECT_NEAR(Spectral::getStandardSpectralPower(562.5f), 99.0835495f, 1e-4f);

    const Verrin::Float4& first = Verrin::Detail::colourMatchingRow(0);
    EXPECT_EQ(first.x, 0.0001299f);
    EXPECT_EQ(first.y, 0.000003917f);
    EXPECT_EQ(first.z, 0.0006061f);
    EXPECT_EQ(first.w, 0.f);
    // The luminance function peaks at 1 at 555 nm.
    EXPECT_EQ(Verrin::Detail::colourMatchingRow(39).y, 1.f);
    // Row 94 is 360 + 5 * 94 = 830 nm, the last valid index.
    const Verrin::Float4& last = Verrin::Detail::colourMatchingRow(94);
    EXPECT_NEAR(last.x, 1.251141e-06f, 1e-12f);
    EXPECT_NEAR(last.y, 4.5181e-07f, 1e-12f);
    EXPECT_EQ(last.z, 0.f);
}

TEST(ColourScience, PlancksLaw) {
    // 5000 K at 500 nm: 1.2107e13 W / (sr m^2 m).
    EXPECT_NEAR(Spectral::getBlackBodySpectralPower(5000, 500) / 1.2107e13f, 1.f, 1e-3f);
    // At wavelength 0 the first quotient and the exponential are both infinite, and infinity over
    // infinity is NaN.
    EXPECT_FALSE(std::isfinite(Spectral::getBlackBodySpectralPower(6500, 0)));
}

TEST(ColourScience, BlackBodyColoursAndAdaptation) {
    // The sum must be 3 at any temperature, since the normalisation divides by the mean of the
    // three lanes.
    for (float kelvin : {1000.f, 3000.f, 6500.f, 12000.f}) {
        const Verrin::XYZ c = Verrin::blackbodyColor(kelvin);
        EXPECT_NEAR(c.x + c.y + c.z, 3.f, 1e-5f) << kelvin;
    }
    const Verrin::XYZ daylight = Verrin::blackbodyColor(6500);
    EXPECT_NEAR(daylight.x, 0.941f, 1e-3f);
    EXPECT_NEAR(daylight.y, 0.971f, 1e-3f);
    EXPECT_NEAR(daylight.z, 1.089f, 1e-3f);
    const Verrin::XYZ warm = Verrin::blackbodyColor(3000);
    EXPECT_NEAR(warm.x, 1.311f, 1e-3f);
    EXPECT_NEAR(warm.y, 1.212f, 1e-3f);
    EXPECT_NEAR(warm.z, 0.477f, 1e-3f);

    struct Case {
        float from, to;
        Verrin::Rgb gains;
    };
    // The last two rows swap source and target, so their gains are reciprocal up to a common
    // factor: 1.807 * 0.318, 0.914 * 0.629 and 0.280 * 2.053 all come to about 0.575.
    const Case cases[] = {{6500, 6500, {1, 1, 1}},
                          {6500, 3000, {1.807f, 0.914f, 0.280f}},
                          {3000, 6500, {0.318f, 0.629f, 2.053f}}};
    for (const Case& c : cases) {
        const Verrin::Rgb g = Verrin::colorAdaptation(c.from, c.to);
        EXPECT_NEAR(g.x, c.gains.x, 2e-3f) << c.from << " to " << c.to;
        EXPECT_NEAR(g.y, c.gains.y, 2e-3f) << c.from << " to " << c.to;
        EXPECT_NEAR(g.z, c.gains.z, 2e-3f) << c.from << " to " << c.to;
        EXPECT_NEAR((g.x + g.y + g.z) / 3, 1.f, 1e-5f);
    }
}

ColorGradient gradient(std::initializer_list<ColorGradient::ControlPoint> points) {
    ColorGradient g;
    for (const auto& p : points) g.points().add(p);
    return g;
}

// Hue gets the wider tolerance because neighbouring floats near 335 are already about 3e-5 apart.
void expectHsv(const Hsv& actual, const Hsv& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

TEST(ColorGradient, ColoursAlongTheGradient) {
    expectHsv(ColorGradient().getColorAt(0.5f), {0, 0, 0}, "empty");
    const ColorGradient g = gradient({{{10, 0.5f, 1}, 0}, {{300, 1, 0.5f}, 1}});
    expectHsv(g.getColorAt(-1), {10, 0.5f, 1}, "below the first");
    expectHsv(g.getColorAt(std::numeric_limits<float>::quiet_NaN()), {10, 0.5f, 1}, "NaN");
    expectHsv(g.getColorAt(2), {300, 1, 0.5f}, "above the last");
    // The short way round: from 370 towards 300.
    expectHsv(g.getColorAt(0.5f), {335, 0.75f, 0.75f}, "middle");
    expectHsv(g.getColorAt(0.25f), {352.5f, 0.625f, 0.875f}, "a quarter");
    // The same two colours with their order swapped take the branch where the hue falls, and the
    // middle must not change.
    const ColorGradient reversed = gradient({{{300, 1, 0.5f}, 0}, {{10, 0.5f, 1}, 1}});
    expectHsv(reversed.getColorAt(0.5f), {335, 0.75f, 0.75f}, "reversed middle");
    const ColorGradient near =
        gradient({{{10, 0, 0}, 0}, {{20, 0, 0}, 1}, {{30, 0, 0}, 1 + 5e-7f}, {{40, 0, 0}, 2}});
    // The position falls in the segment from 1 to 1 + 5e-7, which is too short to blend, so its
    // lower colour 20 comes back and not a hue between 20 and 30.
    expectHsv(near.getColorAt(1 + 2e-7f), {20, 0, 0}, "points closer than 1e-6");
    expectHsv(near.getColorAt(0.5f), {15, 0, 0}, "plain segment");
}

// With the count stated and without it (read until the list ends).
TEST(ColorGradient, ReadBackKeepsPointsAndHoldsNoSpareRoom) {
    const ColorGradient g = gradient({{{10, 0.5f, 1}, 0}, {{300, 1, 0.5f}, 0.25f}, {{40, 0.1f, 0.2f}, 1}});
    for (bool statedCounts : {true, false}) {
        kestrix::testing::StructuredSerializer w;
        w.statedCounts = statedCounts;
        w.serialize("gradient", g);
        std::vector<std::string> names;
        for (const auto& entry : w.tape)
            if (entry.kind == kestrix::testing::TapeEntry::EnterValue) names.push_back(entry.name);
        // Each point adds six names: item, color, three lanes named null, and position. The lanes
        // can be told apart only by their order.
        EXPECT_EQ(names, (std::vector<std::string>{
                             "gradient", "controlPoints", "item",  "color", "null", "null",    "null",
                             "position", "item",          "color", "null",  "null", "null",    "position",
                             "item",     "color",         "null",  "null",  "null", "position"}));
        kestrix::testing::StructuredDeserializer r(w.tape);
        // The target starts with five points, more than the three to be read, so leftover points
        // or spare capacity would show up in the checks below.
        ColorGradient back =
            gradient({{{1, 1, 1}, 5}, {{2, 2, 2}, 6}, {{3, 3, 3}, 7}, {{4, 4, 4}, 8}, {{5, 5, 5}, 9}});
        r.deserialize("gradient", back);
        // Stops the test on a wrong size, before the loop indexes three points.
        ASSERT_EQ(back.points().size(), 3) << statedCounts;
        EXPECT_EQ(back.points().capacity(), 3) << statedCounts;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(back.points()[i].position, g.points()[i].position);
            EXPECT_EQ(back.points()[i].color.x, g.points()[i].color.x);
            EXPECT_EQ(back.points()[i].color.y, g.points()[i].color.y);
            EXPECT_EQ(back.points()[i].color.z, g.points()[i].color.z);
        }
    }
    // An empty gradient read back holds no storage.
    kestrix::testing::StructuredSerializer w;
    w.serialize("gradient", ColorGradient());
    kestrix::testing::StructuredDeserializer r(w.tape);
    // Starts from three points, so reading an empty list has to remove them and release their
    // storage.
    ColorGradient back = g;
    r.deserialize("gradient", back);
    EXPECT_EQ(back.points().size(), 0);
    EXPECT_EQ(back.points().capacity(), 0);
}

}  // namespace colour_science_tests
