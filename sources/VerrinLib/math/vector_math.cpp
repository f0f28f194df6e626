// SSE2 lanes; every product and sum below is one rounded operation in the order written, so
// the file builds with -ffp-contract=off and without -march (see CMakeLists.txt).

#include "sources/VerrinLib/math/vector_math.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

namespace Verrin {
namespace {

using V = __m128;
using I = __m128i;

inline V load(const Float4& f) { return _mm_load_ps(&f.x); }
inline Float4 store(V v) {
    Float4 f;
    _mm_store_ps(&f.x, v);
    return f;
}
// Constants as whole vectors in memory, one load each. The empty asm hides the values, which
// keeps g++ from turning the load into a scalar load and a shuffle (a shuffle port per use).
// A macro, not a template on the float: clang 14 takes no floating-point template arguments.
#define VERRIN_LANES(f)                                              \
    ([]() {                                                          \
        alignas(16) static constexpr float kLanes[4] = {f, f, f, f}; \
        const float* p = kLanes;                                     \
        asm("" : "+r"(p));                                           \
        return _mm_load_ps(p);                                       \
    }())
inline I splatI(int32_t i) { return _mm_set1_epi32(i); }
inline V add(V a, V b) { return _mm_add_ps(a, b); }
inline V sub(V a, V b) { return _mm_sub_ps(a, b); }
inline V mul(V a, V b) { return _mm_mul_ps(a, b); }
// Horner step: a * b + c, two roundings.
inline V madd(V a, V b, V c) { return add(mul(a, b), c); }
// Each mask lane must be all ones or all zeros, as the SSE comparisons give; both alternatives are
// already computed.
inline V select(V mask, V ifTrue, V ifFalse) {
    return _mm_or_ps(_mm_and_ps(mask, ifTrue), _mm_andnot_ps(mask, ifFalse));
}
inline V asFloat(I i) { return _mm_castsi128_ps(i); }
inline I asInt(V v) { return _mm_castps_si128(v); }
const V kSignBit = _mm_castsi128_ps(_mm_set1_epi32(INT32_MIN));
inline V absolute(V v) { return _mm_andnot_ps(kSignBit, v); }
// Rounding to nearest, ties to even: the default floating-point environment.
inline I roundToInt(V v) { return _mm_cvtps_epi32(v); }
inline V toFloat(I i) { return _mm_cvtepi32_ps(i); }
// 2^n from the exponent bits (n + 127) << 23: n = -127 gives 0, n = 128 infinity.
inline V powerOfTwo(I n) { return asFloat(_mm_slli_epi32(_mm_add_epi32(n, splatI(127)), 23)); }
// Floor of values well inside the int range: truncate, then step down where that rounded up.
inline V floorSmall(V v) {
    // For example, -1.5 truncates to -1, which is greater, so 1 is taken off to give -2.
    const V t = toFloat(_mm_cvttps_epi32(v));
    return sub(t, _mm_and_ps(_mm_cmpgt_ps(t, v), VERRIN_LANES(1.f)));
}

// The sine after the caller's reduction by pi: r is the remainder, k the multiple of pi.
V sineOfRemainder(V x, V kf, I k) {
    // sin(x) = (-1)^k sin(x - k pi), so an odd k flips the remainder's sign. For x = 4, k = 1 and
    // r = 0.8584; rr = -0.8584 then gives -0.7568.
    const V r = sub(x, mul(kf, VERRIN_LANES(3.14159274f)));
    const V flip = asFloat(_mm_slli_epi32(_mm_and_si128(k, splatI(1)), 31));
    const V rr = _mm_xor_ps(r, flip);
    const V d = mul(rr, rr);
    V p = madd(d, VERRIN_LANES(2.61318132e-06f), VERRIN_LANES(-0.000198148962f));
    p = madd(p, d, VERRIN_LANES(0.00833318196f));
    p = mul(mul(p, rr), d);
    p = add(p, mul(rr, VERRIN_LANES(-0.166666672f)));
    p = mul(p, d);
    const V poly = add(p, rr);
    // For so small a remainder rr^3 / 6 is down at the rounding of rr, which is returned as it is.
    return select(_mm_cmplt_ps(absolute(rr), VERRIN_LANES(0.000443632976f)), rr, poly);
}

V sineReduced(V x) {
    const I k = roundToInt(mul(x, VERRIN_LANES(0.318309873f)));
    return sineOfRemainder(x, toFloat(k), k);
}

// atan on lanes, the seven-term Euler series on the reduced argument.
V atanLanes(V x) {
    const V one = VERRIN_LANES(1.f);
    const V t = absolute(x);
    const V large = _mm_cmpgt_ps(t, one);
    // Above 1 the argument becomes 1/t, undone at the end by pi/2 - atan(1/t), so d stays within 1
    // and f = d^2 / (1 + d^2) within 1/2. At t = 0 the division gives infinity, which select
    // drops.
    const V d = select(large, _mm_div_ps(one, t), t);
    const V e = mul(_mm_div_ps(one, add(mul(d, d), one)), d);
    const V f = mul(e, d);
    V q = madd(f, VERRIN_LANES(0.340992332f), VERRIN_LANES(0.369408369f));
    q = madd(q, f, VERRIN_LANES(0.406349212f));
    q = madd(q, f, VERRIN_LANES(0.45714286f));
    q = madd(q, f, VERRIN_LANES(0.533333361f));
    q = madd(q, f, VERRIN_LANES(0.666666687f));
    q = madd(q, f, VERRIN_LANES(1.f));
    q = mul(q, e);
    q = select(_mm_cmplt_ps(d, VERRIN_LANES(0.000352111732f)), d, q);
    const V negative = _mm_cmplt_ps(x, _mm_setzero_ps());
    const V r = mul(q, select(negative, VERRIN_LANES(-1.f), one));
    const V halfPi = select(negative, VERRIN_LANES(-1.57079637f), VERRIN_LANES(1.57079637f));
    return select(large, sub(halfPi, r), r);
}

V exp2Lanes(V x) {
    // The bound goes first because these instructions return their second operand on NaN, which so
    // reaches the result. The lower bound sits just above -127: -127 - 0.5 would tie to -128, and
    // powerOfTwo would shift ones into the sign bit. At the bounds i is 128 and -127, giving
    // infinity and 0.
    x = _mm_min_ps(VERRIN_LANES(129.f), x);
    x = _mm_max_ps(VERRIN_LANES(-126.999992f), x);
    // Works as a floor except that ties go to even, so f runs from 0 to 1 inclusive: x = 2 gives i
    // = 2 and f = 0, x = 3 gives i = 2 and f = 1.
    const I i = roundToInt(sub(x, VERRIN_LANES(0.5f)));
    const V f = sub(x, toFloat(i));
    V p = madd(f, VERRIN_LANES(0.0780245215f), VERRIN_LANES(0.226067156f));
    p = madd(p, f, VERRIN_LANES(0.695833564f));
    p = madd(p, f, VERRIN_LANES(0.999925196f));
    return mul(p, powerOfTwo(i));
}

V log2Lanes(V x) {
    const I bits = asInt(x);
    // Splits x into m in [1, 2) and a power of two. The masks drop the sign, so -8 gives 3 just as
    // 8 does, and 0 gives -127.
    const V m = asFloat(_mm_or_si128(_mm_and_si128(bits, splatI(0x7fffff)), splatI(0x3f800000)));
    const I biased = _mm_srli_epi32(_mm_and_si128(bits, splatI(0x7f800000)), 23);
    const V e = toFloat(_mm_sub_epi32(biased, splatI(127)));
    V p = madd(m, VERRIN_LANES(0.0596515499f), VERRIN_LANES(-0.465725631f));
    p = madd(p, m, VERRIN_LANES(1.48116648f));
    p = madd(p, m, VERRIN_LANES(-2.52074957f));
    p = madd(p, m, VERRIN_LANES(2.88827038f));
    return add(mul(p, sub(m, VERRIN_LANES(1.f))), e);
}

}  // namespace

Float4 sin(const Float4& x) { return store(sineReduced(load(x))); }

Float4 cos(const Float4& x) { return store(sineReduced(add(load(x), VERRIN_LANES(1.57079637f)))); }

std::pair<Float4, Float4> sincos(const Float4& x) {
    const V xv = load(x);
    const V a = absolute(xv);
    // j counts multiples of pi/4, raised to an even number, so r lies within about pi/4 of zero.
    // For x = 2, 2.546 truncates to 2, j stays 2 and r = 0.4292.
    I j = _mm_cvttps_epi32(mul(a, VERRIN_LANES(1.27323949f)));
    j = _mm_and_si128(_mm_add_epi32(j, splatI(1)), splatI(~1));
    const V r = add(a, mul(toFloat(j), VERRIN_LANES(-0.785398185f)));
    const V z = mul(r, r);
    V c = madd(z, VERRIN_LANES(2.44331568e-05f), VERRIN_LANES(-0.00138873165f));
    c = madd(c, z, VERRIN_LANES(0.0416666456f));
    c = mul(mul(c, z), z);
    c = sub(c, mul(z, VERRIN_LANES(0.5f)));
    c = add(c, VERRIN_LANES(1.f));
    V s = madd(z, VERRIN_LANES(-0.000195152956f), VERRIN_LANES(0.00833216123f));
    s = madd(s, z, VERRIN_LANES(-0.166666552f));
    s = add(mul(mul(s, z), r), r);
    // An odd number of quarter turns makes sine and cosine trade places: for x = 2 the sine is
    // cos(0.4292) = 0.9093.
    const V swap = asFloat(_mm_cmpeq_epi32(_mm_and_si128(j, splatI(2)), splatI(2)));
    const V sineMagnitude = select(swap, c, s);
    const V cosineMagnitude = select(swap, s, c);
    // Bit 2 of j marks the second half turn, where the sine changes sign; the shift by 29 moves it
    // to the sign bit.
    const I bit2 = _mm_slli_epi32(_mm_and_si128(j, splatI(4)), 29);
    const V sineSign = _mm_xor_ps(_mm_and_ps(xv, kSignBit), asFloat(bit2));
    // Cosine is negative for j = 2 and 4, where j - 2 has bit 2 clear. It is even, so the sign of
    // x plays no part.
    const I cosineBit2 = _mm_slli_epi32(_mm_andnot_si128(_mm_sub_epi32(j, splatI(2)), splatI(4)), 29);
    return {store(_mm_xor_ps(sineMagnitude, sineSign)),
            store(_mm_xor_ps(cosineMagnitude, asFloat(cosineBit2)))};
}

Float4 atan(const Float4& x) { return store(atanLanes(load(x))); }

Float4 acos(const Float4& x) {
    const V xv = load(x);
    const V one = VERRIN_LANES(1.f);
    // acos(x) = 2 atan(sqrt((1 - x) / (1 + x))). Infinities carry the ends: x = 1 gives t = 0 and
    // the result 0, x = -1 gives t = infinity and pi. Outside [-1, 1] the root is of a negative
    // number, hence NaN.
    const V t = _mm_div_ps(one, _mm_sqrt_ps(_mm_div_ps(add(xv, one), sub(one, xv))));
    const V half = atanLanes(t);
    return store(add(half, half));
}

Float4 exp(const Float4& x) {
    // The bounds hold n within -127 to 127, so large input levels off near 2.4e38, not infinity,
    // and the lowest gives 0.
    V v = _mm_min_ps(VERRIN_LANES(88.3762589f), load(x));
    v = _mm_max_ps(VERRIN_LANES(-88.3762589f), v);
    const V n = floorSmall(add(mul(v, VERRIN_LANES(1.44269502f)), VERRIN_LANES(0.5f)));
    // ln 2 comes off in two parts: 0.693359375 has few enough bits for an exact product with n,
    // and the second part corrects it. For x = 1, n = 1 and v = 0.3069, so 1.3591 * 2 = 2.7183.
    v = sub(v, mul(n, VERRIN_LANES(0.693359375f)));
    v = sub(v, mul(n, VERRIN_LANES(-0.000212194442f)));
    V y = madd(v, VERRIN_LANES(0.000198756912f), VERRIN_LANES(0.00139819994f));
    y = madd(y, v, VERRIN_LANES(0.00833345205f));
    y = madd(y, v, VERRIN_LANES(0.0416657962f));
    y = madd(y, v, VERRIN_LANES(0.166666657f));
    y = madd(y, v, VERRIN_LANES(0.5f));
    y = add(add(mul(mul(y, v), v), v), VERRIN_LANES(1.f));
    return store(mul(y, powerOfTwo(_mm_cvttps_epi32(n))));
}

Float4 log(const Float4& x) {
    const V xv = load(x);
    // An all-ones lane is a NaN, so the OR at the end turns zero and negative input into NaN.
    const V invalid = _mm_cmple_ps(xv, _mm_setzero_ps());
    // max(x, smallest normal) with the bound second: a NaN lane becomes the bound.
    const V xn = _mm_max_ps(xv, VERRIN_LANES(1.17549435e-38f));
    const I bits = asInt(xn);
    V e = toFloat(_mm_add_epi32(_mm_sub_epi32(_mm_srli_epi32(bits, 23), splatI(127)), splatI(1)));
    V m = asFloat(_mm_or_si128(_mm_and_si128(bits, splatI(~0x7f800000)), splatI(0x3f000000)));
    // Below sqrt(1/2) m is doubled and e lowered by one, which keeps m - 1 between about -0.293
    // and 0.414. For x = 1, m = 0.5 and e = 1 become 0 and 0, so the logarithm is exactly 0.
    const V below = _mm_cmplt_ps(m, VERRIN_LANES(0.707106769f));
    e = sub(e, _mm_and_ps(below, VERRIN_LANES(1.f)));
    m = add(sub(m, VERRIN_LANES(1.f)), _mm_and_ps(below, m));
    const V z = mul(m, m);
    V p = madd(m, VERRIN_LANES(0.0703768358f), VERRIN_LANES(-0.115146101f));
    p = madd(p, m, VERRIN_LANES(0.116769984f));
    p = madd(p, m, VERRIN_LANES(-0.12420141f));
    p = madd(p, m, VERRIN_LANES(0.142493233f));
    p = madd(p, m, VERRIN_LANES(-0.166680574f));
    p = madd(p, m, VERRIN_LANES(0.200007141f));
    p = madd(p, m, VERRIN_LANES(-0.24999994f));
    p = madd(p, m, VERRIN_LANES(0.333333313f));
    V r = mul(mul(mul(p, m), m), m);
    // The small part of e * ln 2 joins the small terms first and the large part comes last, which
    // loses less to rounding.
    r = add(r, sub(mul(e, VERRIN_LANES(-0.000212194442f)), mul(z, VERRIN_LANES(0.5f))));
    r = add(r, m);
    r = add(r, mul(e, VERRIN_LANES(0.693359375f)));
    return store(_mm_or_ps(r, invalid));
}

Float4 exp2Approx(const Float4& x) { return store(exp2Lanes(load(x))); }

Float4 log2Approx(const Float4& x) { return store(log2Lanes(load(x))); }

Float4 powApprox(const Float4& base, const Float4& exponent) {
    return store(exp2Lanes(mul(log2Lanes(load(base)), load(exponent))));
}

int32_t numDigits(int64_t value, int32_t base, DigitOptions options) {
    if (value == 0) return 1;
    // The floor of the logarithm plus one: 250 in base 10 gives 2.398, so 3 digits, and -250 with
    // IncludeSign 4. The base must be at least 2, since log 1 = 0 would be the divisor.
    const float v = logf(fabsf(static_cast<float>(value))) / logf(static_cast<float>(base));
    float whole = truncf(v);
    if (v < 0 && whole != v) whole -= 1;
    int32_t n = static_cast<int32_t>(whole) + 1;
    if (options == DigitOptions::IncludeSign && value < 0) ++n;
    return n;
}

int32_t roundUpPowerOf4(int32_t n) {
    if (n == 0) return 0;
    // Above 2^30 the next power of 4 is 2^32, too large for an int32.
    if (n < 0 || n > (1 << 30)) return 1;
    // Taking 1 off first keeps exact powers of two; the shifts then fill all bits below the top
    // one: 5 becomes 4, 7 and, after the increment, 8.
    uint32_t p = static_cast<uint32_t>(n) - 1;
    p |= p >> 1;
    p |= p >> 2;
    p |= p >> 4;
    p |= p >> 8;
    p |= p >> 16;
    ++p;
    int log2p = 0;
    while ((1u << log2p) < p) ++log2p;
    // An odd exponent is rounded up to even: 8 = 2^3 becomes 2^4 = 16.
    return 1 << (2 * ((log2p + 1) / 2));
}

namespace {
// powf gives NaN for a negative base with a fractional exponent, so the root is taken of the
// magnitude.
float cubeRoot(float v) { return copysignf(powf(fabsf(v), 0.333333343f), v); }
}  // namespace

// Solves x^3 + a x^2 + b x + c = 0 by Cardano's method. The sign of d picks the case: one real
// root when positive, otherwise three, unsorted, with a double root listed twice.
StaticStack<float, 3> solveCubic(float a, float b, float c) {
    StaticStack<float, 3> roots;
    const float q = 3 * b - a * a;
    const float q3 = (q * q) * (q * 0.00137174211f);
    const float r = a * (b * 0.166666672f - (a * a) * 0.0370370373f) - c * 0.5f;
    const float d = r * r + q3;
    const float third = a * 0.333333343f;
    if (d > 0) {
        const float root = sqrtf(d);
        const float s = cubeRoot(r + root);
        const float t = cubeRoot(r - root);
        roots.add((s - third) + t);
    } else if (d < 0) {
        // d < 0 makes q negative, so both square roots are of positive numbers. For a = -6, b =
        // 11, c = -6, theta is pi/6, scale 1.1547 and shift 2, giving about 3, 1 and 2.
        const float theta = acosf(r / sqrtf(-q3)) * 0.333333343f;
        const Float4 c3 = cos(Float4{theta, theta + 2.09439516f, theta + 4.18879032f, 0});
        const float scale = 2 * sqrtf(q * -0.111111112f);
        const float shift = a * -0.333333343f;
        roots.add(scale * c3.x + shift);
        roots.add(scale * c3.y + shift);
        roots.add(scale * c3.z + shift);
    } else {
        // Zero, or NaN: a double root beside the single one.
        const float s = cubeRoot(r);
        // For x^3 - 3x + 2, r = -1 and s = -1, giving -2 once and 1 twice.
        roots.add(2 * s - third);
        roots.add(-(s + third));
        roots.add(-(s + third));
    }
    return roots;
}

}  // namespace Verrin
