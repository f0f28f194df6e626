// The colour families, the black-body colour and the sRGB transfer functions.
#include "src/ui/dialogs/color/color_functions.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <cmath>

namespace kestrix {
namespace {

// The other two channels must come through unchanged; value is checked as well because it takes
// the HSV path of colorAt().
TEST(ColorFunctions, AChannelFamilyReplacesItsChannelOfTheReference) {
    ColorFunction_OneChannel red(ColorFunction_OneChannel::kRed);
    red.setReferenceColor(QColor::fromRgbF(0.2, 0.4, 0.6));
    const QColor c = red.colorAt(0.5f);
    EXPECT_NEAR(c.redF(), 0.5, 1e-4);
    EXPECT_NEAR(c.greenF(), 0.4, 1e-4);
    EXPECT_NEAR(c.blueF(), 0.6, 1e-4);
    EXPECT_NEAR(c.alphaF(), 1.0, 1e-6);

    ColorFunction_OneChannel value(ColorFunction_OneChannel::kValue);
    value.setReferenceColor(QColor::fromHsvF(0.25, 0.5, 0.9));
    EXPECT_NEAR(value.colorAt(0.3f).valueF(), 0.3, 1e-4);
    EXPECT_NEAR(value.colorAt(0.3f).hsvHueF(), 0.25, 1e-3);
}

TEST(ColorFunctions, AnEqualReferenceEmitsNothing) {
    ColorFunction_OneChannel green(ColorFunction_OneChannel::kGreen);
    QSignalSpy changed(&green, &ColorFunction::changed);
    // The stored colour starts out invalid, so this first one counts as different and emits.
    green.setReferenceColor(QColor::fromRgbF(0.1, 0.2, 0.3));
    EXPECT_EQ(changed.count(), 1);
    green.setReferenceColor(QColor::fromRgbF(0.1, 0.2, 0.3));
    EXPECT_EQ(changed.count(), 1);
}

TEST(ColorFunctions, TheRainbowIsRedAtBothEnds) {
    RainbowFunc rainbow;
    // Hues 0 and 1 are the same point of the circle, so the strip must close without a seam.
    for (float t : {0.0f, 1.0f}) {
        const QColor c = rainbow.colorAt(t).toRgb();
        EXPECT_EQ(c.red(), 255) << t;
        EXPECT_EQ(c.green(), 0) << t;
        EXPECT_EQ(c.blue(), 0) << t;
    }
}

TEST(ColorFunctions, TheBlackBodyColourIsAtMostOneWithItsBrightestChannelExactlyOne) {
    // Steps of 250 are exact in a float, so the loop ends on 15000 itself and covers 57
    // temperatures.
    for (float kelvin = 1000.0f; kelvin <= 15000.0f; kelvin += 250.0f) {
        const QColor c = kelvinToColor(kelvin, 0);
        const float r = float(c.redF()), g = float(c.greenF()), b = float(c.blueF());
        EXPECT_GE(std::min({r, g, b}), 0.0f) << kelvin;
        EXPECT_FLOAT_EQ(std::max({r, g, b}), 1.0f) << kelvin;
    }
    BlackBodyFunc body(1000.0f, 15000.0f, 0);
    EXPECT_EQ(body.colorAt(0.0f), kelvinToColor(1000.0f, 0));
    EXPECT_EQ(body.colorAt(1.0f), kelvinToColor(15000.0f, 0));
    // Warm at the low end, blue at the high end.
    EXPECT_GT(body.colorAt(0.0f).redF(), body.colorAt(0.0f).blueF());
    EXPECT_GT(body.colorAt(1.0f).blueF(), body.colorAt(1.0f).redF());
}

TEST(ColorFunctions, TheTransferFunctionsSplitAtTheirThresholdsAsTheStandardSays) {
    // Each threshold is tested at its own value: enc() still takes the linear piece there, dec()
    // already the power piece.
    EXPECT_FLOAT_EQ(enc(0.0031308f), 12.92f * 0.0031308f);
    EXPECT_FLOAT_EQ(dec(0.04045f), std::pow((0.04045f + 0.055f) / 1.055f, 2.4f));
    EXPECT_NEAR(enc(0.5f), 0.7354, 1e-4);
    EXPECT_NEAR(dec(enc(0.25f)), 0.25, 1e-5);
}

TEST(ColorFunctions, TheIntegerFormsUseFactor256WithACap) {
    struct Case {
        int in, encoded, decoded;
    };
    // 128 encodes to 188 and 188 decodes to 128, but 1 encodes to 12 and 12 decodes to 0, since
    // both functions cut the fraction. 255 stays 255 only through the cap.
    const Case cases[] = {{128, 188, 55},  {1, 12, 0},      {12, 61, 0},
                          {188, 223, 128}, {255, 255, 255}, {0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(intEnc(c.in), c.encoded) << c.in;
        EXPECT_EQ(intDec(c.in), c.decoded) << c.in;
    }
}

TEST(ColorFunctions, TheTemperatureSearchFindsTheTableEntryItStartedFrom) {
    TemperatureLookup lookup;
    lookup.build(0);
    // 14999 lies one kelvin from the end at 15000, so the search has to tell neighbouring
    // temperatures apart. build() must run first, as it fills the table that is searched.
    for (int kelvin : {1000, 2000, 3500, 6500, 12000, 14999, 15000}) {
        const TsUtils::Color c = TsUtils::blackBodyColor(float(kelvin), 0);
        int32_t found = 0;
        lookup.findTemperature(c, found);
        EXPECT_EQ(found, kelvin);
    }
}

}  // namespace
}  // namespace kestrix
