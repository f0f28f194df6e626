/*
 * Checks the vignette's arithmetic against values worked out by hand, its handling of overrides,
 * and the pass-through of the identity. The mapping tests create the operator by name, set its
 * properties, prepare it for a square image and then map single pixels or read the prepared
 * values. Preparation has to come after the settings, because the vignette maps with nothing but
 * what its last preparation stored. The override tests look at the property data alone and need no
 * preparation.
 */
#include "sources/Tintwork/ColorMapping/vignette_and_identity_operators.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sources/Tintwork/colorMappingOperators/color_mapping_test.h"
#include "sources/Tintwork/colorMappingOperators/contrast_and_tone_curve_operators.h"

namespace vignette_operators_test {

using namespace color_mapping_testing;

// The vignette has to be switched on here, or no setting of the operator would darken anything.
ColorMappingContext square(float size) {
    ColorMappingContext context;
    context.imageSize = Vector2{size, size};
    context.vignetteEnabled = true;
    return context;
}

// Settings and contexts under which the vignette leaves every colour as it is.
struct NeutralRow {
    const char* name;
    float intensity;
    bool enabled, operatorsEnabled, vignetteEnabled;
    float size;
};
class NeutralVignette : public StartedLibrary, public ::testing::WithParamInterface<NeutralRow> {};

// Each row departs in one value from a setup that would darken the image (intensity 1, everything
// on, size 100), so each of the conditions is tested by itself.
INSTANTIATE_TEST_SUITE_P(Cases, NeutralVignette,
                         ::testing::Values(NeutralRow{"IntensityZero", 0, true, true, true, 100},
                                           NeutralRow{"Disabled", 1, false, true, true, 100},
                                           NeutralRow{"OperatorsOff", 1, true, false, true, 100},
                                           NeutralRow{"VignetteOff", 1, true, true, false, 100},
                                           NeutralRow{"NoImage", 1, true, true, true, 0},
                                           NeutralRow{"NegativeImage", 1, true, true, true, -5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(NeutralVignette, LeavesColoursUnchanged) {
    const NeutralRow& row = GetParam();
    const auto op = create<VignetteOperator>(u"VignetteOperator");
    set(op, u"intensity", Overridable<float>{row.intensity, {}});
    set(op, u"enabled", row.enabled);
    ColorMappingContext context = square(row.size);
    context.operatorsEnabled = row.operatorsEnabled;
    context.vignetteEnabled = row.vignetteEnabled;
    op->prepareForApplication(context);
    // The flag is checked as well as the colours, because the centre pixel (50, 50) would stay
    // unchanged under an active vignette too.
    EXPECT_FALSE(op->prepared().active);
    for (Pixel p : {Pixel{0, 0}, Pixel{3, 97}, Pixel{50, 50}}) {
        const Rgb out = op->map(Rgb{0.2f, 0.4f, 0.8f, 0}, p);
        EXPECT_TRUE(same(out, Rgb{0.2f, 0.4f, 0.8f, 0}));
        // With size 0 the inverse size is infinite and the centre 0 times infinity, which is not a
        // number. Only the early return for an inactive vignette keeps that out of the colours.
        EXPECT_FALSE(std::isnan(out.x));
    }
}

class VignetteCases : public StartedLibrary {};

TEST_F(VignetteCases, IntensityOneWithoutFalloffDarkensByHalfTheSquaredDistance) {
    const auto op = create<VignetteOperator>(u"VignetteOperator");
    set(op, u"intensity", Overridable<float>{1, {}});
    op->prepareForApplication(square(200));
    EXPECT_EQ(op->prepared().innerRadiusSquared, 0.0f);
    // With intensity 1 and falloff 0 this is exp(0) / (2 / 1 - 0) = 0.5.
    EXPECT_EQ(op->prepared().falloffScale, 0.5f);
    // Pixel 100 of 200 lies at 100 / 200 - 0.5 = 0, the centre. There t = 0 and a = 1, and the
    // smooth step gives 6 - 15 + 10 = 1.
    EXPECT_TRUE(same(op->map(Rgb{1, 1, 1, 0}, Pixel{100, 100}), Rgb{1, 1, 1, 0}));
    // (150, 100): d = 0.25, t = 0.5 d^2.
    const float t = 0.5f * 0.25f * 0.25f, a = std::pow(1 - t, 4.0f);
    // Here t = 0.03125 and a is about 0.881, so the factor is about 0.986: halfway to the edge the
    // image is hardly darker.
    EXPECT_NEAR(op->map(Rgb{1, 1, 1, 0}, Pixel{150, 100}).x, a * a * a * (6 * a * a - 15 * a + 10), 1e-5f);
    // The corner of a square image lies at u = v = -0.5.
    const float tc = 0.5f * 0.5f, ac = std::pow(1 - tc, 4.0f);
    // The squared distance is 0.25 + 0.25 = 0.5, so t = 0.25, a is about 0.316 and the factor
    // about 0.185.
    EXPECT_NEAR(op->map(Rgb{1, 1, 1, 0}, Pixel{0, 0}).y, ac * ac * ac * (6 * ac * ac - 15 * ac + 10), 1e-5f);
    EXPECT_EQ(op->unmap(Rgb{0.1f, 0.1f, 0.1f, 0}, {}).x, 0.1f);
}

TEST_F(VignetteCases, AnIntensityAboveOneScalesTheFalloff) {
    const auto op = create<VignetteOperator>(u"VignetteOperator");
    set(op, u"intensity", Overridable<float>{4, {}});
    set(op, u"falloff", Overridable<float>{0.5f, {}});
    op->prepareForApplication(square(10));
    // 1 - 4 is negative and is raised to 0 before squaring; otherwise the inner radius squared
    // would be 9.
    EXPECT_EQ(op->prepared().innerRadiusSquared, 0.0f);
    // The divisor is 2 / 4 = 0.5, so the scale is exp(2.5 * 0.5) * 2, about 6.98.
    EXPECT_NEAR(op->prepared().falloffScale, std::exp(1.25f) * 4 / 2, 1e-5f);
}

// The final false is the used mark, which the operator sets when it takes the override.
ToneMappingPropertyOverride overrideOf(const char16_t* property, Any value) {
    return ToneMappingPropertyOverride{String(u"Morvek.VignetteOperator.Data"), String(property),
                                       std::move(value), false};
}

TEST_F(VignetteCases, AnOverrideByANumberChangesOnlyItsPropertyAndOneByAColourNothing) {
    const auto op = create<VignetteOperator>(u"VignetteOperator");
    set(op, u"intensity", Overridable<float>{0.5f, {}});
    Stack<ToneMappingPropertyOverride> overrides;
    overrides.add(overrideOf(u"falloff", Any(0.25f)));
    overrides.add(overrideOf(u"intensity", Any(Rgb{1, 1, 1, 0})));
    ToneMappingOverrideErrorInfo errors;
    op->applyOverrides(overrides, errors);
    // The colour does not fit a number property, yet it counts as taken; the intensity checked
    // below has no override.
    EXPECT_TRUE(overrides[0].used && overrides[1].used);
    // The first value is the user's own, the second the override.
    EXPECT_TRUE(get<Overridable<float>>(op, u"falloff") == (Overridable<float>{0, 0.25f}));
    EXPECT_TRUE(get<Overridable<float>>(op, u"intensity") == (Overridable<float>{0.5f, {}}));
    EXPECT_EQ(errors.repeatedOverrides.size(), 0);
    // Applying the same stack again reports both entries as repeated, including the colour that
    // changed nothing.
    op->applyOverrides(overrides, errors);
    EXPECT_EQ(errors.repeatedOverrides.size(), 2);
}

TEST_F(VignetteCases, AnOutOfRangeOverrideIsClampedAndKeepsTheUsersValue) {
    const auto op = create<VignetteOperator>(u"VignetteOperator");
    set(op, u"intensity", Overridable<float>{0.5f, {}});
    set(op, u"falloff", Overridable<float>{0.2f, {}});
    Stack<ToneMappingPropertyOverride> overrides;
    // 25 is above the intensity's upper limit and becomes 10; the falloff of -3 below becomes 0.
    // The user's own 0.5 and 0.2 stay beside them.
    overrides.add(overrideOf(u"intensity", Any(25.0f)));
    overrides.add(overrideOf(u"falloff", Any(-3.0f)));
    ToneMappingOverrideErrorInfo errors;
    op->applyOverrides(overrides, errors);
    EXPECT_TRUE(get<Overridable<float>>(op, u"intensity") == (Overridable<float>{0.5f, 10.0f}));
    EXPECT_TRUE(get<Overridable<float>>(op, u"falloff") == (Overridable<float>{0.2f, 0.0f}));
}

TEST_F(VignetteCases, TheIdentityReportsTheEncodingOfItsPredecessor) {
    const auto identity = create<IdentityOperator>(u"IdentityOperator");
    EXPECT_EQ(identity->getOutputSpace(), ColorMappingSpace::Linear);
    EXPECT_EQ(identity->inputSpace(), ColorMappingSpace::Any);
    EXPECT_EQ(identity->category(), ColorMappingCategory::Hidden);
    // Values below 0 and above 1 show that the identity does not clamp.
    const Rgb c{-1, 0.5f, 7, 0};
    identity->prepareForApplication(ColorMappingContext());
    EXPECT_TRUE(same(identity->map(c, {}), c));
    EXPECT_TRUE(same(identity->unmap(c, {}), c));
    // The curves operator becomes the predecessor, and its gamma output replaces the linear
    // default reported above.
    link(identity, create<IColorMappingOperator>(u"CurvesOperator"));
    EXPECT_EQ(identity->getOutputSpace(), ColorMappingSpace::Gamma);
}

}  // namespace vignette_operators_test
