/*
 * Checks the saturating conversions on ordinary values, at the limits of int32 and on NaN, where a
 * plain cast could be undefined.
 */
#include "sources/Tintwork/float_to_int.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Verrin::saturatingFloatToInt;

TEST(SaturatingFloatToInt, TruncatesInRangeAndGivesIntMinOtherwise) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const struct {
        float in;
        int32_t out;
    } cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {1.9f, 1},
        {-1.9f, -1},
        {2147483520.0f, 2147483520},  // the largest float below 2^31
        {2147483648.0f, kMin},        // 2^31: out of range
        {-2147483648.0f, kMin},       // -2^31: exactly INT_MIN
        {-2147483904.0f, kMin},       // below
        {INFINITY, kMin},
        {-INFINITY, kMin},
        {NAN, kMin},
        {1e30f, kMin},
        {-1e30f, kMin},
    };
    // Prints the input on failure, since many rows share the expected value kMin.
    for (const auto& c : cases) EXPECT_EQ(saturatingFloatToInt(c.in), c.out) << c.in;
    // Compiles only if the conversion can run at compile time.
    static_assert(saturatingFloatToInt(3.5f) == 3);
    EXPECT_EQ(saturatingFloatToInt(2147483647.0), 2147483647);
    EXPECT_EQ(saturatingFloatToInt(2147483648.0), kMin);
    // Truncation gives -2147483648, still in range, which is why the double overload's lower bound
    // is -2147483649, exclusive.
    EXPECT_EQ(saturatingFloatToInt(-2147483648.9), -2147483647 - 1);
    EXPECT_EQ(Verrin::saturatingFloatToInt64(NAN), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(Verrin::saturatingFloatToInt64(-3.7), -3);
}

}  // namespace
