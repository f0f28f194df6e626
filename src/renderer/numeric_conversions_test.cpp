#include "src/renderer/numeric_conversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace nebx {
namespace {

constexpr double kPi = 3.14159265358979;

float bitsToFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

TEST(NumericConversions, FloatToHalf) {
    struct Case {
        float value;
        uint16_t half;
    } cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7C00},  // rounds up into overflow
        {-65520.0f, 0xFC00},
        {1e10f, 0x7C00},
        {std::ldexp(1.0f, -14), 0x0400},
        {std::ldexp(1.0f, -15), 0x0000},  // no subnormal halves
        {-std::ldexp(1.0f, -15), 0x8000},
        {-0.0f, 0x8000},
        {1.0f + std::ldexp(1.0f, -11), 0x3C01},  // a tie rounds away from zero
        {-(1.0f + std::ldexp(1.0f, -11)), 0xBC01},
        {1.0f + std::ldexp(1.0f, -12), 0x3C00},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {-std::numeric_limits<float>::infinity(), 0xFC00},
        {bitsToFloat(0x7F800001u), 0x7C01},  // NaN bits only below the half's mantissa
        {bitsToFloat(0x7FC00000u), 0x7E00},
    };
    for (const Case& c : cases) EXPECT_EQ(floatToHalf(c.value), c.half) << c.value;
}

TEST(NumericConversions, LinearToSRGB) {
    float rgb[3] = {0.0031308f, 1.0f, -0.5f};
    linearToSRGB(rgb);
    EXPECT_NEAR(rgb[0], 0.04044994f, 1e-7f);  // still the linear branch
    EXPECT_NEAR(rgb[1], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(rgb[2], -0.5f * 12.92f);  // no clamping
    float mid[3] = {0.5f, 2.0f, 0.01f};
    linearToSRGB(mid);
    EXPECT_NEAR(mid[0], 1.055f * std::pow(0.5f, 1.0f / 2.4f) - 0.055f, 1e-6f);
    EXPECT_NEAR(mid[1], 1.055f * std::pow(2.0f, 1.0f / 2.4f) - 0.055f, 1e-6f);
    EXPECT_NEAR(mid[2], 0.0998528f, 1e-6f);
}

TEST(NumericConversions, QuaternionSlerpAndNormalize) {
    const TsUtils::Quaternion q = normalizeQuaternion({1.0f, 2.0f, -2.0f, 4.0f});
    EXPECT_FLOAT_EQ(q.w, 0.2f);
    EXPECT_FLOAT_EQ(q.x, 0.4f);
    EXPECT_FLOAT_EQ(q.y, -0.4f);
    EXPECT_FLOAT_EQ(q.z, 0.8f);
    // The negation is folded onto the quaternion: halfway is the quaternion itself.
    const TsUtils::Quaternion negated{-q.w, -q.x, -q.y, -q.z};
    TsUtils::Quaternion half;
    TsUtils::Quaternion::slerp(half, q, negated, 0.5f);
    EXPECT_NEAR(half.w, q.w, 1e-6f);
    EXPECT_NEAR(half.x, q.x, 1e-6f);
    EXPECT_NEAR(half.y, q.y, 1e-6f);
    EXPECT_NEAR(half.z, q.z, 1e-6f);
    // A quarter turn about z, halved.
    const float s = std::sqrt(0.5f);
    TsUtils::Quaternion::slerp(half, {1, 0, 0, 0}, {s, 0, 0, s}, 0.5f);
    EXPECT_NEAR(half.w, std::cos(kPi / 8), 1e-6f);
    EXPECT_NEAR(half.z, std::sin(kPi / 8), 1e-6f);
}

}  // namespace
}  // namespace nebx
