/*
 * Checks a set of colour operators, each of which maps a colour forward and unmaps it again. The
 * table rows run through shared parameterised tests: round trip, exclusion bit and neutral state.
 * The fixture cases below them pin the numbers of single operators, and the last test pins the RGB
 * and HSV conversions that the saturation case uses as its reference. The cases set properties,
 * call prepareForApplication with a context and then read the derived state or map colours, so a
 * changed property is followed by another prepare call before anything is compared.
 */
#include "sources/Tintwork/colorMappingOperators/exposure_and_color_balance_operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "sources/Tintwork/color_conversion.h"
#include "sources/Tintwork/colorMappingOperators/color_mapping_test.h"
#include "sources/VerrinLib/math/colour_science.h"

namespace exposure_operators_test {

using namespace color_mapping_testing;
using kestrix::testing::units;

// Above 1 too: these scale without a limit.
const std::vector<float> kLevels = {0.0f, 0.03f, 0.2f, 0.5f, 0.9f, 1.0f, 3.0f};

// A row gives the class name, its exclusion bit, a setup, the input levels and the round trip
// tolerance. The setup has to leave the operator changing colours, since the exclusion test
// expects unmap to alter its colour; rows with an empty setup rely on the operator doing so
// unaided. The two display conversions share bit 0x200.
const OperatorRow kOperators[] = {
    {u"SimpleExposureOperator", 0x1,
     [](const OperatorHolder& op) {
         set(op, u"simpleExposure", Overridable<float>{1.5f, {}});
     },
     kLevels, 1e-6f},
    {u"PhotographicExposureOperator", 0x1, [](const OperatorHolder&) {}, kLevels, 1e-6f},
    {u"WhiteBalanceOperator", 0x2, [](const OperatorHolder& op) { set(op, u"colorTemperature", 3000.0f); },
     kLevels, 1e-6f},
    {u"GreenMagentaTintOperator", 0x4, [](const OperatorHolder& op) { set(op, u"greenMagentaTint", 0.5f); },
     kLevels, 2e-3f},
    {u"SaturationOperator", 0x8, [](const OperatorHolder& op) { set(op, u"saturation", 0.4f); }, kLevels,
     1e-5f},
    {u"TintOperator", 0x100,
     [](const OperatorHolder& op) {
         set(op, u"tint", Overridable<Rgb>{Rgb{2, 0.5f, 1.5f, 0}, {}});
     },
     kLevels, 1e-6f},
    {u"LinearToSrgbOperator", 0x200, [](const OperatorHolder&) {}, kLevels, 2e-3f},
    {u"SrgbToLinearOperator", 0x200, [](const OperatorHolder&) {}, kLevels, 2e-3f},
};

class ExposureAndColorBalanceOperators : public EachOperatorClass {};

// Each TEST_P of the suite runs once per row, so a new operator gets the shared checks by adding a
// row to kOperators.
INSTANTIATE_TEST_SUITE_P(EachClass, ExposureAndColorBalanceOperators, ::testing::ValuesIn(kOperators),
                         operatorRowName);

TEST_P(ExposureAndColorBalanceOperators, UnmapUndoesMapOverAGridOfColours) {
    const OperatorHolder op = made();
    for (const Rgb& color : grid()) {
        // The empty flags exclude nothing, so both directions take part.
        const Rgb back = op->unmap(op->map(color, {}), {});
        EXPECT_TRUE(near(back, color, GetParam().roundTripTolerance)) << text(color);
    }
}

TEST_P(ExposureAndColorBalanceOperators, ItsExclusionBitAloneLeavesUnmappingOut) {
    const OperatorHolder op = made();
    // Three different channels: a grey would pass through the saturation operator unchanged and
    // hide whether unmapping ran.
    const Rgb color{0.3f, 0.6f, 0.2f, 0};
    // The mask 0x3fff sets the low 14 bits. For the saturation row, bit 0x8, others becomes
    // 0x3ff7.
    const Flags<ColorMappingExclude> own(GetParam().bit, 0), others(0x3fffu & ~GetParam().bit, 0);
    EXPECT_TRUE(same(op->unmap(color, own), color));
    EXPECT_TRUE(same(op->unmap(color, Flags<ColorMappingExclude>(0x3fffu, 0)), color));
    // With the other bits set and its own clear, unmapping must still act. This also proves that
    // the row's setup is not neutral, without which the two checks above would show nothing.
    EXPECT_FALSE(same(op->unmap(color, others), color));
}

TEST_P(ExposureAndColorBalanceOperators, SwitchedOffOrWithTheMasterSwitchOffItIsNeutral) {
    const std::u16string name = GetParam().className;
    // The display conversions ignore operatorsEnabled, as the gamma case below checks, so neither
    // half of this test applies to them.
    if (name == u"LinearToSrgbOperator" || name == u"SrgbToLinearOperator") GTEST_SKIP() << "always active";
    const Rgb color{0.3f, 0.6f, 0.2f, 0};
    OperatorHolder op = made();
    ColorMappingContext off;
    off.operatorsEnabled = false;
    op->prepareForApplication(off);
    EXPECT_TRUE(same(op->map(color, {}), color));
    EXPECT_TRUE(same(op->unmap(color, {}), color));
    // A fresh operator, so that this half tests the operator's own switch alone, with the context
    // left at its defaults.
    op = made();
    set(op, u"enabled", false);
    op->prepareForApplication(ColorMappingContext());
    EXPECT_TRUE(same(op->map(color, {}), color));
    EXPECT_TRUE(same(op->unmap(color, {}), color));
}

class OperatorCases : public StartedLibrary {};

TEST_F(OperatorCases, SimpleExposureOfOneStopDoublesAndItsOverrideWins) {
    const auto op = create<SimpleExposureOperator>(u"SimpleExposureOperator");
    set(op, u"simpleExposure", Overridable<float>{1.0f, {}});
    op->prepareForApplication(ColorMappingContext());
    // One stop is a factor of 2^1 = 2. The -3 becoming -6 shows that negative channels are scaled
    // and not clamped.
    EXPECT_TRUE(same(op->map(Rgb{0.25f, 1, -3, 0}, {}), Rgb{0.5f, 2, -6, 0}));
    set(op, u"simpleExposure", Overridable<float>{1.0f, -1.0f});
    op->prepareForApplication(ColorMappingContext());
    // The second member of Overridable takes precedence: -1 stop gives 2^-1 = 0.5, where the plain
    // value 1 would give 2.
    EXPECT_EQ(op->multiplier(), 0.5f);
}

TEST_F(OperatorCases, PhotographicExposureFollowsTheCamera) {
    const auto op = create<PhotographicExposureOperator>(u"PhotographicExposureOperator");
    ColorMappingContext context;
    context.iso = 100;
    context.fNumber = 16;
    context.shutterSpeed = 100;
    op->prepareForApplication(context);
    // The f-number enters squared (16 * 16 = 256) and the shutter speed divides, so doubling
    // shutterSpeed halves the multiplier. Here 44395 / 1996800 is about 0.02223.
    EXPECT_NEAR(op->multiplier(), 683.0 * 0.65 * 100 / (78.0 * 256 * 100), 1e-7);
    // Checks the result against a plain number as well, so a slip in the written-out formula would
    // show.
    EXPECT_NEAR(op->multiplier(), 0.0222, 1e-4);
}

// Camera values that give no usable multiplier prepare neutral with one message.
struct CameraRow {
    float iso, fNumber, shutterSpeed;
};
class UnusableCamera : public StartedLibrary, public ::testing::WithParamInterface<CameraRow> {};

// By the formula above, an ISO of 0 gives a multiplier of 0, a negative ISO or shutter speed a
// negative one, and a zero f-number or shutter speed a division by zero. The last row is positive
// but still unusable: 1e-30 squared is 1e-60, far below the smallest float.
INSTANTIATE_TEST_SUITE_P(Values, UnusableCamera,
                         ::testing::Values(CameraRow{0, 8, 125}, CameraRow{-100, 8, 125},
                                           CameraRow{100, 0, 125}, CameraRow{100, 8, 0},
                                           CameraRow{100, 8, -125},
                                           CameraRow{std::numeric_limits<float>::quiet_NaN(), 8, 125},
                                           CameraRow{std::numeric_limits<float>::infinity(), 8, 125},
                                           CameraRow{100, 1e-30f, 125}));

TEST_P(UnusableCamera, PreparesNeutralAndSaysSoOnce) {
    const auto op = create<PhotographicExposureOperator>(u"PhotographicExposureOperator");
    std::vector<std::pair<int32_t, std::u16string>> messages;
    ColorMappingContext context;
    context.iso = GetParam().iso;
    context.fNumber = GetParam().fNumber;
    context.shutterSpeed = GetParam().shutterSpeed;
    context.messageHandler = [&](int32_t level, const String& message) {
        messages.emplace_back(level, units(message.view()));
    };
    op->prepareForApplication(context);
    EXPECT_EQ(op->multiplier(), 1.0f);
    // ASSERT and not EXPECT, because the next lines index messages[0] and must not run on an empty
    // vector.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, 0);
    EXPECT_EQ(messages[0].second, units(PhotographicExposureOperator::unusableCameraMessage().view()));
    const Rgb color{0.5f, 0.25f, 2, 0};
    // Exact equality is fair here, since a multiplier of 1 changes no bits in either direction.
    EXPECT_TRUE(same(op->unmap(op->map(color, {}), {}), color));
}

TEST_F(OperatorCases, WhiteBalanceAdaptsTheChosenTemperatureToDaylight) {
    const auto op = create<WhiteBalanceOperator>(u"WhiteBalanceOperator");
    op->prepareForApplication(ColorMappingContext());
    // Without a chosen temperature the factors are 1 only within rounding, hence near and not
    // same.
    EXPECT_TRUE(near(op->factors(), Rgb{1, 1, 1, 0}, 1e-5f));
    set(op, u"colorTemperature", 3000.0f);
    op->prepareForApplication(ColorMappingContext());
    // The order of the arguments matters: from the chosen temperature to 6500.
    const Rgb expected = colorAdaptation(3000.0f, 6500.0f);
    EXPECT_TRUE(same(op->factors(), expected));
    // Inputs 1, 2 and 4 differ per channel, so factors applied to the wrong channel would be
    // noticed.
    EXPECT_TRUE(same(op->map(Rgb{1, 2, 4, 0}, {}), Rgb{expected.x, 2 * expected.y, 4 * expected.z, 0}));
}

TEST_F(OperatorCases, TintUnmapsARemovedChannelToZero) {
    const auto op = create<TintOperator>(u"TintOperator");
    set(op, u"tint", Overridable<Rgb>{Rgb{2, 1, 0, 0}, {}});
    op->prepareForApplication(ColorMappingContext());
    // Unmapping divides by the tint: 1 / 2 = 0.5 and 1 / 1 = 1. Blue was multiplied by 0 and
    // cannot be recovered, so the result is 0 and not the infinity of 1 / 0.
    EXPECT_TRUE(same(op->unmap(Rgb{1, 1, 1, 0}, {}), Rgb{0.5f, 1, 0, 0}));
    EXPECT_TRUE(same(op->map(Rgb{1, 1, 1, 0}, {}), Rgb{2, 1, 0, 0}));
}

TEST_F(OperatorCases, GreenMagentaTintBelowTheThresholdIsExactAndPositiveFavoursGreen) {
    const auto op = create<GreenMagentaTintOperator>(u"GreenMagentaTintOperator");
    // A grey, a colour with a negative channel and one above 1, and black: inputs that a
    // conversion there and back could disturb.
    const Rgb colors[] = {Rgb{0.25f, 0.25f, 0.25f, 0}, Rgb{-0.5f, 3, 0.1f, 0}, Rgb{0, 0, 0, 0}};
    set(op, u"greenMagentaTint", 0.00009f);
    op->prepareForApplication(ColorMappingContext());
    for (const Rgb& c : colors) {
        // A tint of 0.00009 counts as none, so colours must come back equal and not merely close.
        EXPECT_TRUE(same(op->map(c, {}), c));
        EXPECT_TRUE(same(op->unmap(c, {}), c));
    }
    set(op, u"greenMagentaTint", 0.5f);
    op->prepareForApplication(ColorMappingContext());
    const Rgb tinted = op->map(Rgb{0.25f, 0.25f, 0.25f, 0}, {});
    EXPECT_GT(tinted.y, tinted.x);
    // Red and blue are treated alike, so a grey keeps them equal whatever the tint.
    EXPECT_EQ(tinted.x, tinted.z);
    // Signs are kept; a zero green stays zero.
    const Rgb signs = op->map(Rgb{-0.5f, 0, -0.25f, 0}, {});
    EXPECT_LT(signs.x, 0.0f);
    EXPECT_EQ(signs.y, 0.0f);
    EXPECT_LT(signs.z, 0.0f);
    set(op, u"greenMagentaTint", -0.5f);
    op->prepareForApplication(ColorMappingContext());
    const Rgb magenta = op->map(Rgb{0.25f, 0.25f, 0.25f, 0}, {});
    EXPECT_LT(magenta.y, magenta.x);
}

TEST_F(OperatorCases, SaturationKeepsGreyAndIsNotLimitedAboveOne) {
    const auto op = create<SaturationOperator>(u"SaturationOperator");
    // Grey has saturation 0 and no hue of its own. Adding 0.5 or 1 to that saturation would turn
    // it red, the colour at hue 0, so the operator has to leave it alone.
    for (const float s : {-1.0f, 0.5f, 1.0f}) {
        set(op, u"saturation", s);
        op->prepareForApplication(ColorMappingContext());
        EXPECT_TRUE(same(op->map(Rgb{0.3f, 0.3f, 0.3f, 0}, {}), Rgb{0.3f, 0.3f, 0.3f, 0})) << s;
    }
    set(op, u"saturation", 1.0f);
    op->prepareForApplication(ColorMappingContext());
    // Saturation 0.5 + 1 = 1.5 turns green and blue negative.
    const Rgb saturated = op->map(Rgb{0.5f, 0.25f, 0.25f, 0}, {});
    EXPECT_TRUE(near(saturated, hsvToRgb(0, 1.5f, 0.5f), 1e-6f));
    EXPECT_TRUE(near(saturated, Rgb{0.5f, -0.25f, -0.25f, 0}, 1e-6f));
    // The way back works on negative channels: the largest is 0.5 and the smallest -0.25, so
    // saturation is 0.75 / 0.5 = 1.5, and taking off 1 returns the original 0.5.
    EXPECT_TRUE(near(op->unmap(saturated, {}), Rgb{0.5f, 0.25f, 0.25f, 0}, 1e-6f));
    set(op, u"saturation", -1.0f);
    op->prepareForApplication(ColorMappingContext());
    // Saturation does have a lower limit: 0.5 - 1 would be -0.5 but stops at 0, which leaves a
    // grey at the largest channel, 0.5.
    EXPECT_TRUE(same(op->map(Rgb{0.5f, 0.25f, 0.25f, 0}, {}), Rgb{0.5f, 0.5f, 0.5f, 0}));
    // Negative input is clamped before the conversion.
    EXPECT_TRUE(same(op->map(Rgb{-1, 0.5f, 0.5f, 0}, {}), Rgb{0.5f, 0.5f, 0.5f, 0}));
}

TEST_F(OperatorCases, TheDisplayConversionsArePowersOfTheContextsGamma) {
    const auto toDisplay = create<LinearToSrgbOperator>(u"LinearToSrgbOperator");
    const auto toLinear = create<SrgbToLinearOperator>(u"SrgbToLinearOperator");
    // Before any preparation both exponents are 1.
    EXPECT_EQ(toDisplay->exponent(), 1.0f);
    EXPECT_EQ(toLinear->exponent(), 1.0f);
    ColorMappingContext context;
    context.gamma = 2.0f;
    context.operatorsEnabled = false;  // not theirs to obey
    toDisplay->prepareForApplication(context);
    toLinear->prepareForApplication(context);
    // The two exponents are reciprocal: 1 / 2 towards the display and 2 towards linear.
    EXPECT_EQ(toDisplay->exponent(), 0.5f);
    EXPECT_EQ(toLinear->exponent(), 2.0f);
    // A negative base has no real square root, so negative channels must come out as 0 and not as
    // NaN.
    EXPECT_NEAR(toDisplay->map(Rgb{-0.5f, 0.25f, 4, 0}, {}).x, 0.0f, 1e-12f);
    EXPECT_TRUE(near(toDisplay->map(Rgb{-0.5f, 0.25f, 4, 0}, {}), Rgb{0, 0.5f, 2, 0}, 2e-3f));
    EXPECT_TRUE(near(toLinear->map(Rgb{0.5f, 0.25f, 2, 0}, {}), Rgb{0.25f, 0.0625f, 4, 0}, 2e-3f));
}

// The hexcone conversions.
TEST(ColorConversion, RgbToHsvTakesTheSectorOfTheLargestChannel) {
    struct Row {
        Rgb rgb;
        Hsv hsv;
    };
    // In the last row green is largest and the spread is 0.4 - 0.1 = 0.3, so saturation is 0.3 /
    // 0.4 = 0.75 and hue 60 * (2 + (0.1 - 0.2) / 0.3) = 100. The row with hue 330 starts as -30
    // and is wrapped by a turn. Black and grey have no spread and take hue and saturation 0.
    const Row rows[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{0.3f, 0.3f, 0.3f, 0}, {0, 0, 0.3f, 0}},
        {{1, 0, 0, 0}, {0, 1, 1, 0}},
        {{1, 0, 0.5f, 0}, {330, 1, 1, 0}},
        {{0, 1, 0, 0}, {120, 1, 1, 0}},
        {{0, 0, 1, 0}, {240, 1, 1, 0}},
        {{0.5f, 0.25f, 0.25f, 0}, {0, 0.5f, 0.5f, 0}},
        {{0.2f, 0.4f, 0.1f, 0}, {100, 0.75f, 0.4f, 0}},
    };
    for (const Row& row : rows) {
        const Hsv hsv = rgbToHsv(row.rgb);
        EXPECT_NEAR(hsv.x, row.hsv.x, 1e-4) << text(row.rgb);
        EXPECT_NEAR(hsv.y, row.hsv.y, 1e-6) << text(row.rgb);
        EXPECT_NEAR(hsv.z, row.hsv.z, 1e-6) << text(row.rgb);
        EXPECT_TRUE(near(hsvToRgb(hsv), row.rgb, 1e-6f)) << text(row.rgb);
    }
    // The hue wraps at whole turns.
    EXPECT_TRUE(near(hsvToRgb(-240, 1, 1), hsvToRgb(120, 1, 1), 1e-6f));
    // 480 is one turn plus 120, which is pure green.
    EXPECT_TRUE(near(hsvToRgb(480, 1, 1), Rgb{0, 1, 0, 0}, 1e-5f));
}

}  // namespace exposure_operators_test
