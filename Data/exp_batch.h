// e^x for a short run of floats at once, for the filters that weigh tens of taps per pixel.
//
// The values are those of the C library's expf on this machine, bit for bit: its method
// (x scaled by 32/ln 2, a 32-entry table of 2^(i/32) and a cubic in double precision, with
// the same fused operations in the same order) run four lanes at a time, eight with AVX-512.
// A lane whose argument lies outside that method's range (|x| >= 88, infinities, NaN) takes
// std::exp itself. Without AVX2 and FMA every lane takes std::exp.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__AVX2__) && defined(__FMA__) && defined(__GLIBC__)
#include <immintrin.h>
#define NEBX_EXP_BATCH_VECTOR 1
#endif

namespace nebx::kernels {

#if defined(NEBX_EXP_BATCH_VECTOR)
namespace exp_batch_detail {

// 2^(i/32) with i << 47 taken off the bits, so that adding k << 47 scales it by 2^(k/32).
alignas(64) inline constexpr uint64_t kTable[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540};

inline __m256d constant(uint64_t bits) { return _mm256_castsi256_pd(_mm256_set1_epi64x(int64_t(bits))); }

// Four lanes in a register; lanes of |x| >= 88 or NaN are set aside in `outside`.
inline __m128 exp4(__m128 x, int& outside) {
    const __m128i absBits = _mm_and_si128(_mm_castps_si128(x), _mm_set1_epi32(0x7FFFFFFF));
    outside = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(absBits, _mm_set1_epi32(0x42AFFFFF))));
    const __m256d xd = _mm256_cvtps_pd(x);
    const __m256d invLn2N = constant(0x40471547652b82fe), shift = constant(0x4338000000000000);
    const __m256d kdShifted = _mm256_fmadd_pd(invLn2N, xd, shift);
    const __m256i ki = _mm256_castpd_si256(kdShifted);
    const __m256d kd = _mm256_sub_pd(kdShifted, shift);
    const __m256d r = _mm256_fmsub_pd(invLn2N, xd, kd);
    const __m256i index = _mm256_and_si256(ki, _mm256_set1_epi64x(31));
    __m256i t = _mm256_i64gather_epi64(reinterpret_cast<const long long*>(kTable), index, 8);
    t = _mm256_add_epi64(t, _mm256_slli_epi64(ki, 47));
    const __m256d s = _mm256_castsi256_pd(t);
    const __m256d z = _mm256_fmadd_pd(constant(0x3ebc6af84b912394), r, constant(0x3f2ebfce50fac4f3));
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d y = _mm256_fmadd_pd(r, constant(0x3f962e42ff0c52d6), _mm256_set1_pd(1.0));
    y = _mm256_fmadd_pd(z, r2, y);
    y = _mm256_mul_pd(y, s);
    return _mm256_cvtpd_ps(y);
}

// Four lanes from memory; lanes of |x| >= 88 or NaN are set aside in the returned mask.
inline int exp4(const float* in, float* out) {
    int outside;
    _mm_storeu_ps(out, exp4(_mm_loadu_ps(in), outside));
    return outside;
}

#if defined(__AVX512F__)
inline __m512d constant8(uint64_t bits) { return _mm512_castsi512_pd(_mm512_set1_epi64(int64_t(bits))); }

// Eight lanes, the same operations as exp4's in wider registers; lanes of |x| >= 88 or NaN
// are set aside in `outside`. (The masked forms with every lane set: g++ 12 warns of the
// unmasked ones' undefined start values.)
inline __m256 exp8(__m256 x, int& outside) {
    const __m256i absBits = _mm256_and_si256(_mm256_castps_si256(x), _mm256_set1_epi32(0x7FFFFFFF));
    outside =
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(absBits, _mm256_set1_epi32(0x42AFFFFF))));
    const __m512d xd = _mm512_maskz_cvtps_pd(0xFF, x);
    const __m512d invLn2N = constant8(0x40471547652b82fe), shift = constant8(0x4338000000000000);
    const __m512d kdShifted = _mm512_fmadd_pd(invLn2N, xd, shift);
    const __m512i ki = _mm512_castpd_si512(kdShifted);
    const __m512d kd = _mm512_sub_pd(kdShifted, shift);
    const __m512d r = _mm512_fmsub_pd(invLn2N, xd, kd);
    const __m512i index = _mm512_and_si512(ki, _mm512_set1_epi64(31));
    // The table's 32 entries in four registers, picked by permutes rather than a gather
    // (which waits on eight loads).
    const __m512i* table = reinterpret_cast<const __m512i*>(kTable);
    const __m512i low =
        _mm512_permutex2var_epi64(_mm512_load_si512(table), index, _mm512_load_si512(table + 1));
    const __m512i high =
        _mm512_permutex2var_epi64(_mm512_load_si512(table + 2), index, _mm512_load_si512(table + 3));
    __m512i t = _mm512_mask_blend_epi64(_mm512_test_epi64_mask(index, _mm512_set1_epi64(16)), low, high);
    t = _mm512_add_epi64(t, _mm512_maskz_slli_epi64(0xFF, ki, 47));
    const __m512d s = _mm512_castsi512_pd(t);
    const __m512d z = _mm512_fmadd_pd(constant8(0x3ebc6af84b912394), r, constant8(0x3f2ebfce50fac4f3));
    const __m512d r2 = _mm512_mul_pd(r, r);
    __m512d y = _mm512_fmadd_pd(r, constant8(0x3f962e42ff0c52d6), _mm512_set1_pd(1.0));
    y = _mm512_fmadd_pd(z, r2, y);
    y = _mm512_mul_pd(y, s);
    return _mm512_maskz_cvtpd_ps(0xFF, y);
}
#endif

}  // namespace exp_batch_detail
#endif

// out[i] = std::exp(in[i]) for i < n; in and out may be the same array.
inline void expBatch(const float* in, float* out, int n) {
#if defined(NEBX_EXP_BATCH_VECTOR)
    int i = 0;
#if defined(__AVX512F__)
    for (; i + 8 <= n; i += 8) {
        float x[8];
        std::memcpy(x, in + i, sizeof x);
        int outside;
        _mm256_storeu_ps(out + i, exp_batch_detail::exp8(_mm256_loadu_ps(x), outside));
        if (outside)
            for (int l = 0; l < 8; ++l)
                if (outside & (1 << l)) out[i + l] = std::exp(x[l]);
    }
#endif
    for (; i + 4 <= n; i += 4) {
        float x[4];
        std::memcpy(x, in + i, sizeof x);
        if (const int outside = exp_batch_detail::exp4(x, out + i))
            for (int l = 0; l < 4; ++l)
                if (outside & (1 << l)) out[i + l] = std::exp(x[l]);
    }
    if (i < n) {
        float x[4] = {0, 0, 0, 0}, y[4];
        std::memcpy(x, in + i, sizeof(float) * size_t(n - i));
        const int outside = exp_batch_detail::exp4(x, y);
        for (int l = 0; l < n - i; ++l) out[i + l] = outside & (1 << l) ? std::exp(x[l]) : y[l];
    }
#else
    for (int i = 0; i < n; ++i) out[i] = std::exp(in[i]);
#endif
}

// e^x of sixteen floats in one vector, the values expBatch gives them. For callers that hold
// their lanes in registers: a round trip through memory would have the result, stored in
// halves, read back whole, which the processor cannot forward from the stores.
// (Inline everywhere, so how a target without AVX-512 would pass it between files does not
// matter: -Wpsabi says it.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float ExpLanes16 __attribute__((vector_size(64)));
typedef float ExpLanes8 __attribute__((vector_size(32)));
namespace exp_batch_detail {
// The lanes through expBatch by way of memory, where no register form fits the target.
template <class Lanes>
inline Lanes expThroughMemory(Lanes x) {
    float a[sizeof(Lanes) / sizeof(float)];
    std::memcpy(a, &x, sizeof a);
    expBatch(a, a, int(sizeof(Lanes) / sizeof(float)));
    std::memcpy(&x, a, sizeof a);
    return x;
}
#if defined(NEBX_EXP_BATCH_VECTOR)
// y with the lanes set in `outside` taken from std::exp. Out of line, so that the common case
// keeps its vectors in registers.
template <class Lanes>
[[gnu::noinline, gnu::cold]] inline Lanes expOutside(Lanes x, Lanes y, int outside) {
    for (int l = 0; l < int(sizeof(Lanes) / sizeof(float)); ++l)
        if (outside & (1 << l)) y[l] = std::exp(x[l]);
    return y;
}
#endif
}  // namespace exp_batch_detail

// e^x of eight floats in one vector, the values expBatch gives them: for the callers that hold
// eight lanes in a register (targets with AVX2 but without AVX-512), whose halves go through
// exp4 without a round trip through memory.
inline ExpLanes8 exp8(ExpLanes8 x) {
#if defined(NEBX_EXP_BATCH_VECTOR)
    const __m256 v = __m256(x);
    int outLow, outHigh;
    const __m128 low = exp_batch_detail::exp4(_mm256_castps256_ps128(v), outLow);
    const __m128 high = exp_batch_detail::exp4(_mm256_extractf128_ps(v, 1), outHigh);
    const ExpLanes8 y = ExpLanes8(_mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1));
    if (const int outside = outLow | outHigh << 4) [[unlikely]]
        return exp_batch_detail::expOutside(x, y, outside);
    return y;
#else
    return exp_batch_detail::expThroughMemory(x);
#endif
}

inline ExpLanes16 exp16(ExpLanes16 x) {
#if defined(NEBX_EXP_BATCH_VECTOR) && defined(__AVX512F__)
    // The masked forms with every lane set again (see exp8): g++ 12 builds the casts from
    // unmasked ones.
    const __m512d v = _mm512_castps_pd(__m512(x));
    int outLow, outHigh;
    const __m256 low =
        exp_batch_detail::exp8(_mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, v, 0)), outLow);
    const __m256 high =
        exp_batch_detail::exp8(_mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, v, 1)), outHigh);
    const __m512d both = _mm512_maskz_insertf64x4(
        0xFF, _mm512_maskz_insertf64x4(0xFF, _mm512_setzero_pd(), _mm256_castps_pd(low), 0),
        _mm256_castps_pd(high), 1);
    const ExpLanes16 y = ExpLanes16(_mm512_castpd_ps(both));
    if (const int outside = outLow | outHigh << 8) [[unlikely]]
        return exp_batch_detail::expOutside(x, y, outside);
    return y;
#else
    return exp_batch_detail::expThroughMemory(x);
#endif
}
#pragma GCC diagnostic pop

}  // namespace nebx::kernels
