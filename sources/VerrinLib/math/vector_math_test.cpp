#include "sources/VerrinLib/math/vector_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace vector_math_tests {

using Verrin::Float4;

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
Float4 all(float f) { return Float4{f, f, f, f}; }

// Every lane, compared by bit pattern.
void expectBits(const Float4& actual, float expected, const char* what) {
    const float lanes[] = {actual.x, actual.y, actual.z, actual.w};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bits(lanes[i]), bits(expected))
            << what << ", lane " << i << ": " << lanes[i] << " against " << expected;
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kHalfPi = std::numbers::pi_v<float> / 2;
constexpr float kPi = std::numbers::pi_v<float>;

TEST(VectorMath, ValuesAreBitExact) {
    struct Case {
        const char* what;
        Float4 result;
        float expected;
    };
    const Case cases[] = {
        {"atan(1)", Verrin::atan(all(1)), 0.783039212f},
        {"atan(-1)", Verrin::atan(all(-1)), -0.783039212f},
        {"acos(0)", Verrin::acos(all(0)), 1.56607842f},
        {"acos(1)", Verrin::acos(all(1)), 0.f},
        {"acos(-1)", Verrin::acos(all(-1)), 3.14159274f},
        {"exp2Approx(0)", Verrin::exp2Approx(all(0)), 0.999925196f},
        {"exp2Approx(-126.5)", Verrin::exp2Approx(all(-126.5f)), 0.f},
        {"exp2Approx(-1000)", Verrin::exp2Approx(all(-1000)), 0.f},
        {"exp2Approx(128)", Verrin::exp2Approx(all(128)), kInf},
        {"exp2Approx(1e30)", Verrin::exp2Approx(all(1e30f)), kInf},
        {"powApprox(3, 0)", Verrin::powApprox(all(3), all(0)), 0.999925196f},
        {"powApprox(1, 7)", Verrin::powApprox(all(1), all(7)), 0.999925196f},
        {"powApprox(2, 10)", Verrin::powApprox(all(2), all(10)), 0.999925196f * 1024},
        {"powApprox(0, 2)", Verrin::powApprox(all(0), all(2)), 0.f},
        {"log2Approx(0)", Verrin::log2Approx(all(0)), -127.f},
        {"log2Approx(8)", Verrin::log2Approx(all(8)), 3.f},
        {"log2Approx(-8)", Verrin::log2Approx(all(-8)), 3.f},
        {"log(1)", Verrin::log(all(1)), 0.f},
        {"exp(-87.7)", Verrin::exp(all(-87.7f)), 0.f},
        {"exp(-1e30)", Verrin::exp(all(-1e30f)), 0.f},
        {"sincos(pi/2).sin", Verrin::sincos(all(kHalfPi)).first, 1.f},
        {"sincos(pi/2).cos", Verrin::sincos(all(kHalfPi)).second, -0.f},
        {"sincos(pi).sin", Verrin::sincos(all(kPi)).first, -0.f},
        {"sincos(pi).cos", Verrin::sincos(all(kPi)).second, -1.f},
        {"sin(0)", Verrin::sin(all(0)), 0.f},
        {"cos(0)", Verrin::cos(all(0)), 1.f},
    };
    for (const Case& c : cases) expectBits(c.result, c.expected, c.what);
    EXPECT_NEAR(Verrin::powApprox(all(2), all(10)).x, 1023.9234f, 1e-3f);
}

TEST(VectorMath, LogOfZeroAndNegativesIsTheAllOnesNan) {
    const Float4 r = Verrin::log(Float4{0, -1, -0.f, -kInf});
    for (float lane : {r.x, r.y, r.z, r.w}) EXPECT_EQ(bits(lane), 0xffffffffu);
    // A NaN is not detected: it stands for the smallest normal float.
    EXPECT_NEAR(Verrin::log(all(std::numeric_limits<float>::quiet_NaN())).x, -87.3365f, 1e-3f);
    EXPECT_NEAR(Verrin::log(all(1e-40f)).x, -87.3365f, 1e-3f);
}

TEST(VectorMath, ExpStaysFiniteAtTheUpperClamp) {
    const Float4 r = Verrin::exp(Float4{88.3762589f, 1000, kInf, 0});
    EXPECT_NEAR(r.x / 2.406e38f, 1.f, 1e-3f);
    EXPECT_EQ(bits(r.y), bits(r.x));
    EXPECT_EQ(bits(r.z), bits(r.x));
    EXPECT_TRUE(std::isfinite(r.x));
}

// The lanes are independent: each lane of a mixed vector equals that value's splat.
TEST(VectorMath, LanesAreIndependent) {
    const Float4 x{-2.5f, 0.3f, 1.7f, 40.f};
    const float lanes[] = {x.x, x.y, x.z, x.w};
    const auto lane = [](const Float4& v, int i) { return (&v.x)[i]; };
    for (int i = 0; i < 4; ++i) {
        const Float4 one = all(lanes[i]);
        EXPECT_EQ(bits(lane(Verrin::sin(x), i)), bits(Verrin::sin(one).x));
        EXPECT_EQ(bits(lane(Verrin::sincos(x).second, i)), bits(Verrin::sincos(one).second.x));
        EXPECT_EQ(bits(lane(Verrin::exp(x), i)), bits(Verrin::exp(one).x));
        EXPECT_EQ(bits(lane(Verrin::log(x), i)), bits(Verrin::log(one).x));
        EXPECT_EQ(bits(lane(Verrin::powApprox(x, all(1.3f)), i)), bits(Verrin::powApprox(one, all(1.3f)).x));
    }
}

// Close to the true functions over their working ranges (the approximations, not the C
// library, are the reference for the bits).
TEST(VectorMath, ApproximationsFollowTheFunctions) {
    for (float v = -20.f; v <= 20.f; v += 0.37f) {
        const auto [s, c] = Verrin::sincos(all(v));
        EXPECT_NEAR(s.x, std::sin(v), 2e-6f) << v;
        EXPECT_NEAR(c.x, std::cos(v), 2e-6f) << v;
        EXPECT_NEAR(Verrin::sin(all(v)).x, std::sin(v), 2e-5f) << v;
        EXPECT_NEAR(Verrin::cos(all(v)).x, std::cos(v), 2e-5f) << v;
        EXPECT_NEAR(Verrin::atan(all(v)).x, std::atan(v), 3e-3f) << v;
        EXPECT_NEAR(Verrin::exp(all(v)).x / std::exp(v), 1.f, 1e-6f) << v;
    }
    for (float v = 1e-6f; v < 1e6f; v *= 3.1f) {
        EXPECT_NEAR(Verrin::log(all(v)).x, std::log(v), 1e-6f * (1 + std::fabs(std::log(v)))) << v;
        EXPECT_NEAR(Verrin::log2Approx(all(v)).x, std::log2(v), 1e-3f) << v;
        EXPECT_NEAR(Verrin::powApprox(all(v), all(0.45f)).x / std::pow(v, 0.45f), 1.f, 2e-3f) << v;
    }
    for (float v = -1.f; v <= 1.f; v += 0.05f) EXPECT_NEAR(Verrin::acos(all(v)).x, std::acos(v), 6e-3f) << v;
    EXPECT_TRUE(std::isnan(Verrin::acos(all(1.5f)).x));
}

TEST(VectorMath, DigitsPowersAndCubics) {
    using Verrin::DigitOptions;
    EXPECT_EQ(Verrin::numDigits(0, 10), 1);
    EXPECT_EQ(Verrin::numDigits(-42, 10), 2);
    EXPECT_EQ(Verrin::numDigits(-42, 10, DigitOptions::IncludeSign), 3);
    EXPECT_EQ(Verrin::numDigits(42, 10, DigitOptions::IncludeSign), 2);
    EXPECT_EQ(Verrin::numDigits(1000, 10), 4);
    EXPECT_EQ(Verrin::numDigits(255, 16), 2);
    // The value's float rounds up to 1e9.
    EXPECT_EQ(Verrin::numDigits(999999999, 10), 10);

    const std::pair<int32_t, int32_t> powers[] = {{0, 0},
                                                  {1, 1},
                                                  {2, 4},
                                                  {4, 4},
                                                  {5, 16},
                                                  {16, 16},
                                                  {17, 64},
                                                  {64, 64},
                                                  {1 << 30, 1 << 30},
                                                  {(1 << 30) + 1, 1},
                                                  {-5, 1}};
    for (const auto& [n, expected] : powers) EXPECT_EQ(Verrin::roundUpPowerOf4(n), expected) << n;

    const auto three = Verrin::solveCubic(-6, 11, -6);
    ASSERT_EQ(three.size(), 3);
    EXPECT_NEAR(three[0], 3.f, 1e-3f);
    EXPECT_NEAR(three[1], 1.f, 1e-3f);
    EXPECT_NEAR(three[2], 2.f, 1e-3f);
    const auto one = Verrin::solveCubic(0, 0, -1);
    ASSERT_EQ(one.size(), 1);
    EXPECT_NEAR(one[0], 1.f, 1e-6f);
    const auto zeros = Verrin::solveCubic(0, 0, 0);
    ASSERT_EQ(zeros.size(), 3);
    for (float root : zeros) EXPECT_EQ(root, 0.f);
}

}  // namespace vector_math_tests
