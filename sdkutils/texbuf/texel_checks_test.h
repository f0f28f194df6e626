// Checks and packers the texture-buffer tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "sdkutils/texbuf/acolor.h"

namespace kxtest {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

inline void expectColor(const TsUtils::AColor& c, float r, float g, float b, float a, float tol = 1e-6f) {
    EXPECT_NEAR(c.r, r, tol);
    EXPECT_NEAR(c.g, g, tol);
    EXPECT_NEAR(c.b, b, tol);
    EXPECT_NEAR(c.a, a, tol);
}

// Every channel of c within tolerance of want's; what names the check in a failure.
inline void expectColor(const TsUtils::AColor& c, const TsUtils::AColor& want, float tolerance,
                        const std::string& what) {
    EXPECT_NEAR(c.r, want.r, tolerance) << what;
    EXPECT_NEAR(c.g, want.g, tolerance) << what;
    EXPECT_NEAR(c.b, want.b, tolerance) << what;
    EXPECT_NEAR(c.a, want.a, tolerance) << what;
}

// A BGRA8 texel as one word, blue in the lowest byte.
inline uint32_t bgra(uint32_t b, uint32_t g, uint32_t r, uint32_t a) {
    return b | g << 8 | r << 16 | a << 24;
}

}  // namespace kxtest
