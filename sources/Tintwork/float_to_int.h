// Conversion of unbounded floats to integers. C++ leaves the conversion of NaN or of a value
// outside the target's range undefined; the maps' results are stated as what x86's truncating
// conversion gives, the "integer indefinite" value INT_MIN, so this gives that everywhere.
#pragma once

#include <cstdint>
#include <limits>

namespace Verrin {

// Truncates toward zero; NaN and values outside the int32 range give INT32_MIN.
constexpr int32_t saturatingFloatToInt(float x) noexcept {
    // -2^31 is exact as a float; 2^31 is the first value out of range.
    if (!(x >= -2147483648.0f && x < 2147483648.0f)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}
constexpr int32_t saturatingFloatToInt(double x) noexcept {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}
// The same for 64-bit results: INT64_MIN for NaN or out of range.
constexpr int64_t saturatingFloatToInt64(double x) noexcept {
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

}  // namespace Verrin
