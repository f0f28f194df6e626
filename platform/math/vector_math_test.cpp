/*
 * Checks the vector algebra with exact equality and no tolerance, on inputs whose results are
 * either exact or computed by the same steps in the expectation, and covers the underflow and NaN
 * cases beside the plain arithmetic.
 */
#include "platform/math/vector_math.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kxmath {
namespace {

TEST(VectorMath, ScalarsTakeTheElementType) {
    const float3 v{1, 2, 3};
    // An int or a double scalar multiplies as the element type.
    EXPECT_EQ(v * 2, float3(2, 4, 6));
    // The double 0.5 takes no part in deducing T, so it is converted to float and the product
    // stays a float3.
    EXPECT_EQ(0.5 * v, float3(0.5f, 1, 1.5f));
    EXPECT_EQ(lerp(v, float3{3, 2, 1}, 0.5), float3(2, 2, 2));
    EXPECT_EQ(double3(v), double3(1, 2, 3));
}

TEST(VectorMath, QuotientIsOneReciprocal) {
    const float3 v{1, 2, 3};
    const float s = 3;
    const float r = 1.0f / s;
    EXPECT_EQ(v / s, float3(v.x * r, v.y * r, v.z * r));
}

TEST(VectorMath, DotAndCross) {
    const double3 x{1, 0, 0}, y{0, 1, 0};
    EXPECT_EQ(cross(x, y), double3(0, 0, 1));
    EXPECT_EQ(dot(double3(1, 2, 3), double3(4, 5, 6)), 32.0);
    EXPECT_EQ(length(float3(3, 4, 0)), 5.0f);
}

TEST(VectorMath, NormalizeGivesADirectionAlways) {
    EXPECT_EQ(normalize(float3(0, 0, 0)), float3(0, 0, 1));
    EXPECT_EQ(normalize(float3(0, 0, 0), float3(1, 0, 0)), float3(1, 0, 0));
    // 1/3 rounds slightly up in float, and 3 times it rounds back to exactly 1.
    EXPECT_EQ(normalize(float3(0, 3, 0)), float3(0, 1, 0));
}

TEST(VectorMath, NormalizeSafeLeavesWhatItCannotDivide) {
    struct Case {
        float3 in, out;
    };
    // Its square underflows, so the length is 0 and the test tiny < 1e18 * 0 fails: the vector
    // comes back undivided.
    const float tiny = std::numeric_limits<float>::denorm_min();
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{tiny, 0, 0}, {tiny, 0, 0}},  // its length rounds to zero
        {{0, 0, 2}, {0, 0, 1}},
        {{3, 0, 4}, {3.0f / 5.0f, 0, 4.0f / 5.0f}},  // divided, not multiplied by a reciprocal
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizeSafe(c.in), c.out) << c.in.x << " " << c.in.y << " " << c.in.z;
}

TEST(VectorMath, TwoComponents) {
    const float2 a{3, 4}, b{1, 1};
    EXPECT_EQ(a + b, float2(4, 5));
    EXPECT_EQ(a - b, float2(2, 3));
    EXPECT_EQ(a * 2, float2(6, 8));
    EXPECT_EQ(dot(a, b), 7.0f);
    EXPECT_EQ(length(a), 5.0f);
    EXPECT_NE(a, float2{});
}

TEST(VectorMath, FourComponents) {
    const float4 a{0, 0, 0, 0}, b{2, 4, 6, 8};
    // Each component is a + (b - a) * 0.25, so the first is 0 + 2 * 0.25 = 0.5.
    EXPECT_EQ(lerp(a, b, 0.25f), float4(0.5f, 1, 1.5f, 2));
    float4 c = a;
    c += b;
    EXPECT_EQ(c, b);
    EXPECT_EQ(b[3], 8.0f);
}

TEST(VectorMath, Scalars) {
    EXPECT_EQ(clamp01(-1.0f), 0.0f);
    EXPECT_EQ(clamp01(2.0), 1.0f);
    EXPECT_EQ(saturate(std::nanf("")), 0.0f);
    EXPECT_EQ(saturate(0.5f), 0.5f);
    EXPECT_EQ(clamp01(0.25f), 0.25f);
    // Both comparisons in clamp01 are false for a NaN, so it falls through to v itself; saturate
    // asks v > 0 first and ends at 0.
    EXPECT_TRUE(std::isnan(clamp01(std::nanf(""))));
    EXPECT_EQ(lerp(1.0f, 3.0f, 0.5), 2.0f);
}

}  // namespace
}  // namespace kxmath
