/*
 * Checks the vector math functions in two ways. Tests on bit patterns fix the exact result of a
 * lane, so a changed polynomial, rounding or order of steps shows up, while tests with tolerances
 * compare with the C library to show that the approximations still follow the real functions.
 * Other tests cover serialization, digit counts, powers of four, cubic roots and matrix columns.
 */
#include "sources/VerrinLib/math/vector_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "sources/VerrinLib/io/serialization_test.h"

namespace vector_math_tests {

using Verrin::Float4;

// Comparing patterns tells -0 from 0, which are equal as floats, and lets a NaN match itself,
// which a float comparison never does.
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

TEST(VerrinVectorMath, ValuesAreBitExact) {
    struct Case {
        const char* what;
        Float4 result;
        float expected;
    };
    // Multiplying by 1024, which is 2^10, is exact, so powApprox(2, 10) is expected to carry the
    // relative error of exp2Approx(0): 0.999925196 * 1024 = 1023.9234. The -0.f entries differ
    // from 0.f only in the sign bit.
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

// Fixed bit patterns of mixed lanes: a build that fuses multiply-adds or reorders the steps
// changes them. (Checked against a lane-by-lane transcription of the steps.)
TEST(VerrinVectorMath, MixedLanesKeepTheirBits) {
    // The inputs respect the domains: u stays inside [-1, 1] for acos, b is positive for the
    // logarithms, and e includes a negative exponent.
    const Float4 x{-3.7f, -0.4f, 0.9f, 12.25f};
    const Float4 u{-0.95f, -0.3f, 0.2f, 0.7f};
    const Float4 b{0.02f, 0.5f, 3.3f, 250.f};
    const Float4 e{2.2f, 0.45f, -1.5f, 0.3f};
    struct Case {
        const char* what;
        Float4 result;
        uint32_t expected[4];
    };
    // sincos has rows of its own because its cosines differ from those of cos by one unit in the
    // last place, 0xbf591d16 against 0xbf591d15 in the first lane. The second lane of
    // log2Approx(b) is easy to check by hand: b is 0.5 and 0xbf800000 is -1.
    const Case cases[] = {
        {"sin(x)", Verrin::sin(x), {0x3f07a357, 0xbec761d7, 0x3f48881c, 0xbe9f4b14}},
        {"cos(x)", Verrin::cos(x), {0xbf591d15, 0x3f6bcaa8, 0x3f1f21d5, 0x3f734b7e}},
        {"sincos(x).first", Verrin::sincos(x).first, {0x3f07a357, 0xbec761d7, 0x3f48881c, 0xbe9f4b14}},
        {"sincos(x).second", Verrin::sincos(x).second, {0xbf591d16, 0x3f6bcaa7, 0x3f1f21d6, 0x3f734b7f}},
        {"atan(x)", Verrin::atan(x), {0xbfa7464a, 0xbec2d1b9, 0x3f3b5929, 0x3fbea2d6}},
        {"acos(u)", Verrin::acos(u), {0x4034bcf2, 0x3ff01996, 0x3faf2ed9, 0x3f4b9f3b}},
        {"exp(x)", Verrin::exp(x), {0x3cca88fe, 0x3f2b9a18, 0x401d6a23, 0x484c1552}},
        {"log(b)", Verrin::log(b), {0xc07a5e96, 0xbf317218, 0x3f98d274, 0x40b0afcf}},
        {"exp2Approx(x)", Verrin::exp2Approx(x), {0x3d9d959a, 0x3f42013e, 0x3feedea6, 0x459838c0}},
        {"log2Approx(b)", Verrin::log2Approx(b), {0xc0b49a9b, 0xbf800000, 0x3fdc7b1c, 0x40fee777}},
        {"powApprox(b, e)", Verrin::powApprox(b, e), {0x393fcb5c, 0x3f3b645d, 0x3e2acc12, 0x40a7b038}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits(c.result.x), c.expected[0]) << c.what;
        EXPECT_EQ(bits(c.result.y), c.expected[1]) << c.what;
        EXPECT_EQ(bits(c.result.z), c.expected[2]) << c.what;
        EXPECT_EQ(bits(c.result.w), c.expected[3]) << c.what;
    }
}

TEST(VerrinVectorMath, FourLanesAreSerializedInOrder) {
    // No two lanes of a vector are alike and both signs occur, so a swapped lane or a lost sign
    // fails below.
    const Float4 f{1.5f, -2, 3.25f, 4};
    const Verrin::Int4 i{-7, 8, 9, -10};
    kestrix::testing::StructuredSerializer w;
    w.serialize("f", f);
    w.serialize("i", i);
    kestrix::testing::StructuredDeserializer r(w.tape);
    Float4 f2;
    Verrin::Int4 i2;
    r.deserialize("f", f2);
    r.deserialize("i", i2);
    EXPECT_EQ(f2.x, 1.5f);
    EXPECT_EQ(f2.y, -2.f);
    EXPECT_EQ(f2.z, 3.25f);
    EXPECT_EQ(f2.w, 4.f);
    EXPECT_EQ(i2.x, -7);
    EXPECT_EQ(i2.y, 8);
    EXPECT_EQ(i2.z, 9);
    EXPECT_EQ(i2.w, -10);
}

TEST(VerrinVectorMath, LogOfZeroAndNegativesIsTheAllOnesNan) {
    const Float4 r = Verrin::log(Float4{0, -1, -0.f, -kInf});
    for (float lane : {r.x, r.y, r.z, r.w}) EXPECT_EQ(bits(lane), 0xffffffffu);
    // A NaN is not detected: it stands for the smallest normal float.
    EXPECT_NEAR(Verrin::log(all(std::numeric_limits<float>::quiet_NaN())).x, -87.3365f, 1e-3f);
    // 1e-40 is subnormal and counts as 2^-126, whose logarithm is -126 * 0.693147 = -87.3365.
    EXPECT_NEAR(Verrin::log(all(1e-40f)).x, -87.3365f, 1e-3f);
}

TEST(VerrinVectorMath, ExpStaysFiniteAtTheUpperClamp) {
    const Float4 r = Verrin::exp(Float4{88.3762589f, 1000, kInf, 0});
    // A ratio is compared because neighbouring floats near 2.4e38 lie about 2e31 apart, which
    // makes a small absolute tolerance useless.
    EXPECT_NEAR(r.x / 2.406e38f, 1.f, 1e-3f);
    // 1000 and infinity are clamped to the first lane's input, so they must give its exact bits,
    // and the finiteness checked for x covers them too.
    EXPECT_EQ(bits(r.y), bits(r.x));
    EXPECT_EQ(bits(r.z), bits(r.x));
    EXPECT_TRUE(std::isfinite(r.x));
}

// The lanes are independent: each lane of a mixed vector equals that value's splat.
TEST(VerrinVectorMath, LanesAreIndependent) {
    // The -2.5 makes log return a NaN in the first lane, which must leave the other three alone;
    // comparing bits lets that NaN match its splat.
    const Float4 x{-2.5f, 0.3f, 1.7f, 40.f};
    const float lanes[] = {x.x, x.y, x.z, x.w};
    const auto lane = [](const Float4& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w; };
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
TEST(VerrinVectorMath, ApproximationsFollowTheFunctions) {
    // atan needs the wide bound because of its cut series: at 1 it is off by 0.785398 - 0.783039 =
    // 0.00236. exp is checked as a ratio, since its values run from about 2e-9 to 5e8 here.
    for (float v = -20.f; v <= 20.f; v += 0.37f) {
        const auto [s, c] = Verrin::sincos(all(v));
        EXPECT_NEAR(s.x, std::sin(v), 2e-6f) << v;
        EXPECT_NEAR(c.x, std::cos(v), 2e-6f) << v;
        EXPECT_NEAR(Verrin::sin(all(v)).x, std::sin(v), 2e-5f) << v;
        EXPECT_NEAR(Verrin::cos(all(v)).x, std::cos(v), 2e-5f) << v;
        EXPECT_NEAR(Verrin::atan(all(v)).x, std::atan(v), 3e-3f) << v;
        EXPECT_NEAR(Verrin::exp(all(v)).x / std::exp(v), 1.f, 1e-6f) << v;
    }
    // Stepping by a factor spreads the samples evenly over twelve decades. The bound for log grows
    // with the result, and the 1 in it keeps it from vanishing near v = 1, where the logarithm is
    // 0.
    for (float v = 1e-6f; v < 1e6f; v *= 3.1f) {
        EXPECT_NEAR(Verrin::log(all(v)).x, std::log(v), 1e-6f * (1 + std::fabs(std::log(v)))) << v;
        EXPECT_NEAR(Verrin::log2Approx(all(v)).x, std::log2(v), 1e-3f) << v;
        EXPECT_NEAR(Verrin::powApprox(all(v), all(0.45f)).x / std::pow(v, 0.45f), 1.f, 2e-3f) << v;
    }
    // The bound leaves room for the error at 0, where acos gives 1.56607842 against 1.57079633, a
    // gap of 0.0047.
    for (float v = -1.f; v <= 1.f; v += 0.05f) EXPECT_NEAR(Verrin::acos(all(v)).x, std::acos(v), 6e-3f) << v;
    EXPECT_TRUE(std::isnan(Verrin::acos(all(1.5f)).x));
}

TEST(VerrinVectorMath, DigitsPowersAndCubics) {
    using Verrin::DigitOptions;
    // Zero still has one digit, and IncludeSign changes the count only for a negative value: -42
    // goes from 2 to 3, 42 stays at 2.
    EXPECT_EQ(Verrin::numDigits(0, 10), 1);
    EXPECT_EQ(Verrin::numDigits(-42, 10), 2);
    EXPECT_EQ(Verrin::numDigits(-42, 10, DigitOptions::IncludeSign), 3);
    EXPECT_EQ(Verrin::numDigits(42, 10, DigitOptions::IncludeSign), 2);
    EXPECT_EQ(Verrin::numDigits(1000, 10), 4);
    EXPECT_EQ(Verrin::numDigits(255, 16), 2);
    // The value's float rounds up to 1e9.
    EXPECT_EQ(Verrin::numDigits(999999999, 10), 10);

    // Each pair holds n and the smallest power of four not below it, except the first and the last
    // two. 2^30 is 4^15, the largest power of four that an int32_t can hold, so nothing fits a
    // greater n.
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

    // These are the coefficients of (x - 1)(x - 2)(x - 3). The roots are checked by index in the
    // order the solver gives them, so sorting them there would fail here.
    const auto three = Verrin::solveCubic(-6, 11, -6);
    ASSERT_EQ(three.size(), 3);
    EXPECT_NEAR(three[0], 3.f, 1e-3f);
    EXPECT_NEAR(three[1], 1.f, 1e-3f);
    EXPECT_NEAR(three[2], 2.f, 1e-3f);
    const auto one = Verrin::solveCubic(0, 0, -1);
    ASSERT_EQ(one.size(), 1);
    EXPECT_NEAR(one[0], 1.f, 1e-6f);
    // The triple root of x^3 is reported three times, not once.
    const auto zeros = Verrin::solveCubic(0, 0, 0);
    ASSERT_EQ(zeros.size(), 3);
    for (float root : zeros) EXPECT_EQ(root, 0.f);
}

// A matrix's columns, the maps' tangent and bitangent of a bump base, take its rows' lanes.
TEST(VerrinMatrix, ColumnsAreTheRowsLanes) {
    // The fourth lane of each row is 9, which no other entry is, so a column that picked it up
    // would be noticed.
    Verrin::Matrix33 m;
    m.rows[0] = {1, 2, 3, 9};
    m.rows[1] = {4, 5, 6, 9};
    m.rows[2] = {7, 8, 10, 9};
    const float expected[3][3] = {{1, 4, 7}, {2, 5, 8}, {3, 6, 10}};
    for (int i = 0; i < 3; ++i) {
        const Verrin::Dir c = Verrin::columnOf(m, i);
        SCOPED_TRACE(i);
        EXPECT_EQ(c.x, expected[i][0]);
        EXPECT_EQ(c.y, expected[i][1]);
        EXPECT_EQ(c.z, expected[i][2]);
        EXPECT_EQ(c.w, 0.f);
    }
}

}  // namespace vector_math_tests
