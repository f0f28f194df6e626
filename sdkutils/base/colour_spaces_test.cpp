#include "sdkutils/base/colour_spaces.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TsUtils;

namespace {

void multiply3(const float* a, const float* b, double* out) {
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += double(a[3 * k + row]) * b[3 * col + k];
            out[3 * col + row] = s;
        }
}

void expectIdentity(const float* a, const float* b, double tolerance, const char* what) {
    double p[9];
    multiply3(a, b, p);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(p[i], i % 4 == 0 ? 1.0 : 0.0, tolerance) << what << " element " << i;
}

struct ConstantSpectrum : Spectrum {
    float getValue(float) const override { return 1.0f; }
};

}  // namespace

TEST(ColourSpaces, PublishedMatricesArePairsOfInverses) {
    const ColorTables& t = colorTables();
    for (int s = 0; s < kColorSpaceCount; ++s) expectIdentity(t.xyzToRgb[s], t.rgbToXyz[s], 2e-5, "space");
    expectIdentity(t.bradford, t.bradfordInverse, 2e-5, "Bradford");
    expectIdentity(t.acesAp0ToAp1, t.acesAp1ToAp0, 2e-6, "ACES AP0/AP1");
}

TEST(ColourSpaces, WhiteOfEachSpaceMapsToItsWhitePoint) {
    const ColorTables& t = colorTables();
    for (int s = 0; s < kColorSpaceCount; ++s) {
        Color w = rgbToXyz({1.0f, 1.0f, 1.0f}, s);
        EXPECT_NEAR(w.r, t.whitePoint[s][0], 2e-4) << s;
        EXPECT_NEAR(w.g, t.whitePoint[s][1], 2e-4) << s;
        EXPECT_NEAR(w.b, t.whitePoint[s][2], 2e-4) << s;
        Color back = xyzToRgb(w, s);
        EXPECT_NEAR(back.r, 1.0f, 1e-4);
        EXPECT_NEAR(back.g, 1.0f, 1e-4);
        EXPECT_NEAR(back.b, 1.0f, 1e-4);
    }
    // ACES 2065-1 maps the ACES white to equal AP0 values.
    Color aces = {0.95265f, 1.0f, 1.00883f};
    const float* m = t.xyzToAcesAp0;
    EXPECT_NEAR(m[0] * aces.r + m[3] * aces.g + m[6] * aces.b, 1.0f, 1e-4);
    EXPECT_NEAR(m[1] * aces.r + m[4] * aces.g + m[7] * aces.b, 1.0f, 1e-4);
    EXPECT_NEAR(m[2] * aces.r + m[5] * aces.g + m[8] * aces.b, 1.0f, 1e-4);
}

TEST(ColourSpaces, FirstColumnsAndRowCopies) {
    const ColorTables& t = colorTables();
    EXPECT_FLOAT_EQ(t.rgbToXyz[0][0], 0.4887180f);
    EXPECT_FLOAT_EQ(t.rgbToXyz[0][1], 0.1762040f);
    EXPECT_FLOAT_EQ(t.rgbToXyz[1][0], 0.4124240f);
    EXPECT_FLOAT_EQ(t.rgbToXyz[1][2], 0.0193324f);
    EXPECT_NEAR(t.rgbToXyz[2][2], -0.0055746f, 1e-7);
    for (int s = 0; s < kColorSpaceCount; ++s)
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col)
                EXPECT_EQ(t.xyzToRgbRows[s][4 * row + col], t.xyzToRgb[s][3 * col + row]);
            EXPECT_EQ(t.xyzToRgbRows[s][4 * row + 3], t.xyzToRgbRows[s][4 * row + 2]);
        }
}

TEST(ColourSpaces, CmfProductsAreInverted) {
    float sums[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < kCmfSampleCount; ++k) s += double(kCieCmf1964[i][k]) * kCieCmf1964[j][k];
            sums[3 * j + i] = float(s);
        }
    expectIdentity(colorTables().cmf10ProductsInverse, sums, 1e-5, "CMF products");
}

TEST(ColourSpaces, InvertMatrix3) {
    float m[9] = {2, 0, 0, 1, 4, 0, 0, 0, 0.5f};  // columns
    float original[9];
    std::copy(m, m + 9, original);
    ASSERT_TRUE(invertMatrix3(m));
    expectIdentity(original, m, 1e-6, "inverse");
    EXPECT_FLOAT_EQ(m[0], 0.5f);
    EXPECT_FLOAT_EQ(m[3], -0.125f);
    EXPECT_FLOAT_EQ(m[8], 2.0f);

    float singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
    float copy[9];
    std::copy(singular, singular + 9, copy);
    EXPECT_FALSE(invertMatrix3(singular));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(singular[i], copy[i]);
}

TEST(ColourSpaces, BlackBodyAt6500IsNeutralInBalancedSpaces) {
    for (int s : {kColorSpaceSrgb, kColorSpaceAcesCg}) {
        Color c = blackBodyColor(6500.0f, s);
        EXPECT_NEAR(c.r, 1.0f, 1e-5) << s;
        EXPECT_NEAR(c.g, 1.0f, 1e-5) << s;
        EXPECT_NEAR(c.b, 1.0f, 1e-5) << s;
    }
    Color e = blackBodyColor(6500.0f, kColorSpaceCieRgb);
    EXPECT_NEAR((e.r + e.g + e.b) / 3.0f, 1.0f, 1e-5);
    EXPECT_GT(std::fabs(e.r - e.b), 0.01f);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(colorTables().whiteBalance[kColorSpaceCieRgb][c], 1.0f);
}

TEST(ColourSpaces, BlackBodyWarmsAsItCools) {
    Color warm = blackBodyColor(2000.0f, kColorSpaceSrgb);
    Color cool = blackBodyColor(12000.0f, kColorSpaceSrgb);
    EXPECT_GT(warm.r, warm.g);
    EXPECT_GT(warm.g, warm.b);
    EXPECT_GT(cool.b, cool.r);
    EXPECT_NEAR((warm.r + warm.g + warm.b) / 3.0f, 1.0f, 1e-5);
}

TEST(ColourSpaces, FindTemperatureOfBlackBodies) {
    for (int s = 0; s < kColorSpaceCount; ++s) {
        ColorTemperatureTable table;
        EXPECT_EQ(table.colours(), nullptr);
        table.build(s);
        ASSERT_NE(table.colours(), nullptr);
        EXPECT_EQ(table.colourSpace(), s);
        for (int kelvin : {1500, 4000, 6500, 9000}) {
            Color c = blackBodyColor(float(kelvin), s);
            // Brightness plays no part.
            c.r *= 3.0f;
            c.g *= 3.0f;
            c.b *= 3.0f;
            int32_t t = 0;
            Color found = table.findTemperature(c, t);
            EXPECT_NEAR(t, kelvin, 1) << "space " << s;
            Color expected = blackBodyColor(float(t), s);
            EXPECT_EQ(found.r, expected.r);
            EXPECT_EQ(found.b, expected.b);
        }
    }
}

TEST(ColourSpaces, FindTemperatureAtTheEnds) {
    ColorTemperatureTable table;
    table.build(kColorSpaceSrgb);
    int32_t t = 0;
    Color blue = blackBodyColor(14999.0f, kColorSpaceSrgb);
    blue.r *= 0.8f;
    blue.b *= 1.2f;
    table.findTemperature(blue, t);
    EXPECT_EQ(t, 15000) << "bluer than any entry: the last, 15,000 K";
    Color red = blackBodyColor(1000.0f, kColorSpaceSrgb);
    red.g *= 0.5f;
    red.b *= 0.5f;
    table.findTemperature(red, t);
    EXPECT_GE(t, 1000);
    EXPECT_LE(t, 1100);
    // A black colour does not divide by zero.
    table.findTemperature({0.0f, 0.0f, 0.0f}, t);
    EXPECT_GE(t, 1000);
    EXPECT_LE(t, 15000);
}

TEST(ColourSpaces, BuildTwiceForTheSameSpaceKeepsTheTable) {
    ColorTemperatureTable table;
    table.build(kColorSpaceSrgb);
    const Color* first = table.colours();
    Color entry = first[3000];
    table.build(kColorSpaceSrgb);
    EXPECT_EQ(table.colours(), first);
    table.build(kColorSpaceCieRgb);
    EXPECT_EQ(table.colourSpace(), kColorSpaceCieRgb);
    EXPECT_NE(table.colours()[3000].r, entry.r);
    Color expected = blackBodyColor(4000.0f, kColorSpaceCieRgb);
    EXPECT_EQ(table.colours()[3000].r, expected.r);
}

TEST(ColourSpaces, ConstantSpectrumGivesTheAreaUnderTheObserver) {
    ConstantSpectrum one;
    // The CIE 1931 luminosity function integrates to about 106.86 nm.
    Color xyz2 = spectrumToXyz2(one);
    EXPECT_NEAR(xyz2.g, 106.86, 0.05);
    EXPECT_NEAR(xyz2.r, 106.87, 0.05);
    Color xyz10 = spectrumToXyz10(one);
    EXPECT_NEAR(xyz10.g, 116.66, 0.05);
}
