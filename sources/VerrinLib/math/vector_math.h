// Branch-free approximations of the elementary functions on four float lanes, and three small
// integer and polynomial helpers. Each function is a fixed polynomial after a range reduction
// whose operations and their order are fixed, so a lane gives the same bits on every processor
// (the implementation builds without contraction into fused multiply-adds); the C library's
// sinf or powf give different results and are not a reference for these.
#pragma once

#include <cstdint>
#include <utility>

#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

// Up to N values stored inline, then the count of those that are valid.
template <class T, int N>
struct StaticStack {
    T items[N] = {};
    int32_t count = 0;

    int32_t size() const noexcept { return count; }
    bool isEmpty() const noexcept { return count == 0; }
    const T& operator[](int32_t i) const noexcept { return items[i]; }
    T& operator[](int32_t i) noexcept { return items[i]; }
    void add(const T& value) noexcept { items[count++] = value; }
    const T* begin() const noexcept { return items; }
    const T* end() const noexcept { return items + count; }
};

enum class DigitOptions : int32_t {
    None = 0,
    IncludeSign = 1,  // a minus sign counts as one more digit
};

VERRIN_API Float4 sin(const Float4& x);
VERRIN_API Float4 cos(const Float4& x);
// First the sines, second the cosines, from one range reduction; zero results may be -0
// (the cosine of pi/2 is -0).
VERRIN_API std::pair<Float4, Float4> sincos(const Float4& x);
// atan(1) is 0.783039212, not pi/4: the series is cut after seven terms.
VERRIN_API Float4 atan(const Float4& x);
// NaN outside [-1, 1].
VERRIN_API Float4 acos(const Float4& x);
// Exactly 0 below about -87.683; finite at the upper clamp 88.3762589.
VERRIN_API Float4 exp(const Float4& x);
// Zero and negative lanes give the NaN with every bit set; subnormals count as the smallest
// normal float.
VERRIN_API Float4 log(const Float4& x);
// exp2Approx(0) is 0.999925196, not 1; 0 below -126 and infinity from 128 on.
VERRIN_API Float4 exp2Approx(const Float4& x);
// The sign bit is ignored; zero gives -127.
VERRIN_API Float4 log2Approx(const Float4& x);
VERRIN_API Float4 powApprox(const Float4& base, const Float4& exponent);

// Digits of value in the given base, computed in single precision: a value whose float rounds
// up to the next power of the base counts one digit more (999999999 has 10 in base 10).
VERRIN_API int32_t numDigits(int64_t value, int32_t base, DigitOptions options = DigitOptions::None);
// 0 for 0; 1 for a negative n or one above 2^30.
VERRIN_API int32_t roundUpPowerOf4(int32_t n);
// The real roots of x^3 + a x^2 + b x + c, unsorted.
VERRIN_API StaticStack<float, 3> solveCubic(float a, float b, float c);

}  // namespace Verrin
