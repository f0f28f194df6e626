// The sampling's sine and cosine: within a few float roundings of the exact values over the
// whole range the kernels draw angles from, and exactly on the quarter turns.
#include "Data/fast_trig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace nebx::kernels {
namespace {

// Every value a uniform of the kernels' random numbers takes ([0, 1) in steps of 2^-24),
// against the double-precision functions.
TEST(FastTrig, StaysWithinItsBoundOverTheSampledRange) {
    constexpr double kTwoPi = 6.283185307179586;
    double worstSin = 0, worstCos = 0, worstNorm = 0;
    for (uint32_t i = 0; i < (1u << 24); ++i) {
        const float u = float(i) * (1.0f / 16777216.0f);
        float s, c;
        sinCosTurns(u, s, c);
        worstSin = std::fmax(worstSin, std::fabs(double(s) - std::sin(kTwoPi * u)));
        worstCos = std::fmax(worstCos, std::fabs(double(c) - std::cos(kTwoPi * u)));
        worstNorm = std::fmax(worstNorm, std::fabs(double(s) * s + double(c) * c - 1.0));
    }
    // A float rounding of a value near 1 is 6e-8: the bound allows between two and three
    // (the library sine of the float angle 2 pi u is off by up to 4e-7).
    EXPECT_LT(worstSin, 1.5e-7);
    EXPECT_LT(worstCos, 1.5e-7);
    EXPECT_LT(worstNorm, 3e-7);
}

TEST(FastTrig, QuarterTurnsAndNegativeAnglesComeOutRight) {
    struct Case {
        float turns, sin, cos;
    };
    for (const Case& k : {Case{0.0f, 0, 1}, Case{0.25f, 1, 0}, Case{0.5f, 0, -1}, Case{0.75f, -1, 0},
                          Case{1.0f, 0, 1}, Case{-0.25f, -1, 0}, Case{-0.5f, 0, -1}, Case{-0.75f, 1, 0}}) {
        float s, c;
        sinCosTurns(k.turns, s, c);
        EXPECT_NEAR(s, k.sin, 1e-7f) << k.turns;
        EXPECT_NEAR(c, k.cos, 1e-7f) << k.turns;
    }
    for (float u = -3.0f; u <= 3.0f; u += 0.01f) {
        float s, c;
        sinCosTurns(u, s, c);
        EXPECT_NEAR(s, std::sin(6.283185307179586 * u), 1e-6) << u;
        EXPECT_NEAR(c, std::cos(6.283185307179586 * u), 1e-6) << u;
    }
}

}  // namespace
}  // namespace nebx::kernels
