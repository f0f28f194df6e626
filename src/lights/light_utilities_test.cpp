/*
 * Checks the texture word around the limits of its 24-bit index and the sRGB decoding on both
 * parts of its curve.
 */
#include "src/lights/light_utilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace nebx {
namespace {

TEST(LightUtilities, PackLightTextureWord) {
    // 0xFFFFFF is the last index that fits; 0x1000000 and the negative ones must lose the index
    // but keep the flags.
    struct Case {
        int32_t index;
        uint32_t flags, word;
    } cases[] = {
        {0, 0, 0x08000000u},         {5, 0x10u, 0x08000015u},
        {0xFFFFFF, 0, 0x08FFFFFFu},  {0x1000000, 0x20u, 0x09000020u},
        {-1, 0x10u, 0x09000010u},    {-7, 0x3u, 0x09000003u},
        {INT32_MIN, 0, 0x09000000u}, {42, 0x00300000u, 0x0830002Au},
    };
    for (const Case& c : cases)
        EXPECT_EQ(packLightTextureWord(c.index, c.flags), c.word) << c.index << " " << c.flags;
}

TEST(LightUtilities, SrgbToLinear) {
    float rgb[3] = {0.0f, 0.04f, 1.0f};
    srgbToLinear(rgb);
    EXPECT_EQ(rgb[0], 0.0f);
    // 0.04 lies just below the threshold of 0.04045, so the linear part applies.
    EXPECT_NEAR(rgb[1], 0.04f / 12.92f, 1e-7f);
    EXPECT_NEAR(rgb[2], 1.0f, 1e-6f);
    float mid[3] = {0.5f, 0.25f, 0.75f};
    srgbToLinear(mid);
    for (int i = 0; i < 3; ++i) {
        float c = i == 0 ? 0.5f : i == 1 ? 0.25f : 0.75f;
        EXPECT_NEAR(mid[i], std::pow((c + 0.055f) / 1.055f, 2.4f), 1e-6f);
    }
    EXPECT_NEAR(mid[0], 0.21404f, 1e-5f);
}

}  // namespace
}  // namespace nebx
