// Four floats to IEEE 754 binary16 at once, rounded as floatToHalfBits rounds each one:
// kernels that write half-float texels convert four channels together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/softgpu/kernel_math.h"

#if defined(__F16C__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace softgpu {

inline void floatsToHalfBits(const float in[4], uint16_t out[4]) {
#if defined(__F16C__)
    // The processor's conversion rounds to nearest even as floatToHalfBits does; it differs
    // only in keeping a NaN's payload, where ours writes the one quiet NaN with its sign.
    const __m128 v = _mm_loadu_ps(in);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
    if (const int nan = _mm_movemask_ps(_mm_cmpunord_ps(v, v))) [[unlikely]] {
        for (int i = 0; i < 4; ++i)
            if ((nan >> i) & 1) out[i] = floatToHalfBits(in[i]);
    }
#elif defined(__SSE2__)
    // floatToHalfBits lane by lane: every lane takes all three ways and keeps its own. The
    // compares may be signed, as the magnitudes stay below 2^31.
    const __m128i bits = _mm_castps_si128(_mm_loadu_ps(in));
    const __m128i sign = _mm_and_si128(bits, _mm_set1_epi32(int32_t(0x80000000u)));
    const __m128i f = _mm_xor_si128(bits, sign);
    const __m128i subnormal =
        _mm_sub_epi32(_mm_castps_si128(_mm_add_ps(_mm_castsi128_ps(f), _mm_set1_ps(0.5f))),
                      _mm_set1_epi32(int32_t(kFloatOneHalfBits)));
    const __m128i odd = _mm_and_si128(_mm_srli_epi32(f, 13), _mm_set1_epi32(1));
    const __m128i normal = _mm_srli_epi32(
        _mm_add_epi32(_mm_add_epi32(f, _mm_set1_epi32(int32_t(kHalfRebiasAndRound))), odd), 13);
    const __m128i nan = _mm_cmpgt_epi32(f, _mm_set1_epi32(int32_t(kFloatInfinityBits)));
    const __m128i special =
        _mm_or_si128(_mm_set1_epi32(int32_t(kHalfInfinityBits)),
                     _mm_and_si128(nan, _mm_set1_epi32(int32_t(kHalfQuietNaNBits & ~kHalfInfinityBits))));
    const __m128i small = _mm_cmplt_epi32(f, _mm_set1_epi32(int32_t(kFloatHalfNormalBits)));
    const __m128i large = _mm_cmpgt_epi32(f, _mm_set1_epi32(int32_t(kFloatHalfOverflowBits - 1)));
    __m128i h = _mm_or_si128(_mm_and_si128(small, subnormal), _mm_andnot_si128(small, normal));
    h = _mm_or_si128(_mm_and_si128(large, special), _mm_andnot_si128(large, h));
    h = _mm_or_si128(h, _mm_srli_epi32(sign, 16));
    // Sign-extended from 16 bits, the saturating pack keeps every value as it is.
    h = _mm_srai_epi32(_mm_slli_epi32(h, 16), 16);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(h, h));
#else
    for (int i = 0; i < 4; ++i) out[i] = floatToHalfBits(in[i]);
#endif
}

// Four floats to a texel of four half floats (the post-processing chain's targets).
inline void encodeHalfTexel(uint8_t* texel, const float in[4]) {
    uint16_t h[4];
    floatsToHalfBits(in, h);
    std::memcpy(texel, h, sizeof h);
}

// Eight floats to two texels side by side, as encodeHalfTexel writes each.
inline void encodeHalfTexelPair(uint8_t* texels, const float in[8]) {
#if defined(__F16C__)
    const __m256 v = _mm256_loadu_ps(in);
    if (!_mm256_movemask_ps(_mm256_cmp_ps(v, v, _CMP_UNORD_Q))) [[likely]] {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(texels), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
        return;
    }
#endif
    encodeHalfTexel(texels, in);
    encodeHalfTexel(texels + 8, in + 4);
}

// Four binary16 values to floats at once, as halfBitsToFloat converts each one: the
// processor's conversion is exact and differs only in quieting a signalling NaN, which
// floatsToHalfBits never writes.
inline void halfBitsToFloats(const uint16_t in[4], float out[4]) {
#if defined(__F16C__)
    _mm_storeu_ps(out, _mm_cvtph_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in))));
#else
    for (int i = 0; i < 4; ++i) out[i] = halfBitsToFloat(in[i]);
#endif
}

// n binary16 values to floats, as halfBitsToFloats converts them (a row of texels at once).
inline void halfBitsToFloats(const uint16_t* in, float* out, size_t n) {
    size_t i = 0;
#if defined(__AVX512F__)
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_ps(out + i,
                         _mm512_maskz_cvtph_ps(0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i))));
#endif
#if defined(__F16C__)
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
#endif
    for (; i + 4 <= n; i += 4) halfBitsToFloats(in + i, out + i);
    if (i < n) {
        uint16_t h[4] = {0, 0, 0, 0};
        float f[4];
        for (size_t k = 0; k < n - i; ++k) h[k] = in[i + k];
        halfBitsToFloats(h, f);
        for (size_t k = 0; k < n - i; ++k) out[i + k] = f[k];
    }
}

}  // namespace softgpu
