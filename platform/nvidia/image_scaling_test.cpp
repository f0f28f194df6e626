/*
 * Tests the parts of image scaling that run without a shader: filling the configuration block and
 * the two coefficient tables. Refused viewports are checked to leave the block unchanged byte for
 * byte.
 */
#include "platform/nvidia/image_scaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace kxnv;

TEST(ImageScaling, TheConfigurationTakesTheViewportsAndRefusesBadOnes) {
    ImageScalingConfig c{};
    ASSERT_TRUE(updateImageScalingConfig(c, 0.25f, 0, 0, 960, 540, 960, 540, 0, 0, 1920, 1080, 1920, 1080));
    EXPECT_FLOAT_EQ(c.scaleX, 0.5f);
    EXPECT_FLOAT_EQ(c.scaleY, 0.5f);
    EXPECT_FLOAT_EQ(c.sharpness, 0.25f);
    EXPECT_EQ(c.outputWidth, 1920u);
    EXPECT_EQ(c.inputTextureHeight, 540u);
    // The input spans columns 10 to 109 of a 200-wide texture, so it fits, and the scale is 100 /
    // 700 input pixels per output pixel.
    ASSERT_TRUE(updateImageScalingConfig(c, 3.0f, 10, 0, 100, 50, 200, 50, 0, 0, 700, 50, 700, 50));
    EXPECT_FLOAT_EQ(c.sharpness, 1.0f);  // clamped
    EXPECT_FLOAT_EQ(c.scaleX, 1.0f / 7.0f);
    EXPECT_EQ(c.inputOriginX, 10u);

    const ImageScalingConfig before = c;
    EXPECT_FALSE(updateImageScalingConfig(c, 0.5f, 0, 0, 0, 10, 10, 10, 0, 0, 20, 20, 20, 20));
    // Starting at 5, a width of 10 ends at 15, past the 10-wide input texture; the next call's
    // output is one row too tall.
    EXPECT_FALSE(updateImageScalingConfig(c, 0.5f, 5, 0, 10, 10, 10, 10, 0, 0, 20, 20, 20, 20));
    EXPECT_FALSE(updateImageScalingConfig(c, 0.5f, 0, 0, 10, 10, 10, 10, 0, 0, 20, 21, 20, 20));
    EXPECT_FALSE(updateImageScalingConfig(c, 0.5f, 0xFFFFFFF0u, 0, 0x20, 10, 10, 10, 0, 0, 20, 20, 20, 20));
    EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);
}

TEST(ImageScaling, EveryPhaseOfBothTablesSumsToOneAndPhaseZeroIsTheTexelItself) {
    for (uint32_t p = 0; p < kScalerPhases; ++p) {
        float s = 0, u = 0;
        for (uint32_t k = 0; k < kScalerTaps; ++k) {
            s += scalerCoefficients()[p][k];
            u += sharpenCoefficients()[p][k];
            EXPECT_GE(sharpenCoefficients()[p][k], 0.0f);
        }
        EXPECT_NEAR(s, 1.0f, 1e-5f) << p;
        EXPECT_NEAR(u, 1.0f, 1e-5f) << p;
    }
    // At phase 0 the taps lie at whole distances k - 3, where the sinc is zero except at distance
    // 0, tap 3.
    for (uint32_t k = 0; k < kScalerTaps; ++k)
        EXPECT_NEAR(scalerCoefficients()[0][k], k == 3 ? 1.0f : 0.0f, 1e-5f) << k;
    // Half way between two texels the two nearest weigh alike and most.
    EXPECT_NEAR(scalerCoefficients()[32][3], scalerCoefficients()[32][4], 1e-5f);
    // Phase 32 is the fraction 32 / 64 = 0.5, with taps 3 and 4 half a texel to either side. Each
    // weighs slightly over one half because the outer taps sum to a negative value.
    EXPECT_GT(scalerCoefficients()[32][3], 0.5f);
}
