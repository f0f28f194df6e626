// The vector types kernels and views share, and half-float conversion. Kept to
// plain inline code: kernels include it everywhere.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/math/vector_math.h"

namespace softgpu {

// The kernels' vector types are the tree's own.
using kxmath::float2;
using kxmath::float3;
using kxmath::float4;
using kxmath::lerp;
using kxmath::uint3;

// IEEE 754 binary16, rounded to nearest even; overflow gives infinity, NaN stays NaN.
// Frame outputs convert several values per pixel, so the rounding is done by arithmetic
// rather than by cases: a subnormal half comes from a float addition that rounds its
// mantissa into place, a normal one from rebiasing the exponent with the rounding bias added
// below the kept bits (a carry may reach infinity).
// The bit patterns of the conversion, shared with the four-wide one (half4.h).
inline constexpr uint32_t kFloatInfinityBits = 0x7F800000u;      // greater magnitudes are NaN
inline constexpr uint32_t kFloatHalfOverflowBits = 0x47800000u;  // 2^16: infinity from here on
inline constexpr uint32_t kFloatHalfNormalBits = 0x38800000u;    // 2^-14, the least normal half
inline constexpr uint32_t kFloatOneHalfBits = 0x3F000000u;       // 0.5f, taken off the placed subnormal
// Exponent from bias 127 to 15; with 0xFFF, plus the kept mantissa's last bit, it rounds to even.
inline constexpr uint32_t kHalfRebiasAndRound = 0xC8000FFFu;
inline constexpr uint32_t kHalfInfinityBits = 0x7C00u;
inline constexpr uint32_t kHalfQuietNaNBits = 0x7E00u;

inline uint16_t floatToHalfBits(float value) {
    uint32_t f;
    std::memcpy(&f, &value, 4);
    const uint32_t sign = (f >> 16) & 0x8000u;
    f &= 0x7FFFFFFFu;
    uint32_t half;
    if (f >= kFloatHalfOverflowBits) {  // infinity, or a quiet NaN
        half = f > kFloatInfinityBits ? kHalfQuietNaNBits : kHalfInfinityBits;
    } else if (f < kFloatHalfNormalBits) {  // a subnormal half or zero
        float a;
        std::memcpy(&a, &f, 4);
        a += 0.5f;  // 2^-1: the half's last mantissa bit lands on the float's last one
        uint32_t bits;
        std::memcpy(&bits, &a, 4);
        half = bits - kFloatOneHalfBits;
    } else {
        half = (f + kHalfRebiasAndRound + ((f >> 13) & 1u)) >> 13;
    }
    return static_cast<uint16_t>(sign | half);
}

inline float halfBitsToFloat(uint16_t h) {
    uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
    uint32_t exponent = (h >> 10) & 0x1Fu;
    uint32_t mantissa = h & 0x3FFu;
    uint32_t f;
    if (exponent == 0) {
        if (mantissa == 0) {
            f = sign;
        } else {
            int32_t e = -1;
            do {
                ++e;
                mantissa <<= 1;
            } while (!(mantissa & 0x400u));
            f = sign | (static_cast<uint32_t>(127 - 15 - e) << 23) | ((mantissa & 0x3FFu) << 13);
        }
    } else if (exponent == 31) {
        f = sign | 0x7F800000u | (mantissa << 13);
    } else {
        f = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float value;
    std::memcpy(&value, &f, 4);
    return value;
}

}  // namespace softgpu
